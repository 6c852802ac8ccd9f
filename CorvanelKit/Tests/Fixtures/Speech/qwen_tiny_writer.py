"""A tiny speech model of the real architecture in the mlx-community layout whose greedy decoding writes one
known line, whatever it hears: the random-weight models write nothing readable for real speech, so a road
that should carry lines from the model to the user would carry none. Usage: qwen_tiny_writer.py <output folder>

Writes <output>/community (the repository) and <output>/line.txt (the line it writes).

How it writes: the decoder layers add nothing to the residual stream (their output projections are zero), so
the hidden state at the last position is that token's embedding, and the output head maps each token of the
line to the next one. Each token of the line has an embedding along a dimension of its own, so after the
assistant's "\n" the model writes the line's first character, after each character the next, and after the
last the end of its turn. A forced prefix that stops inside the line is continued to its end; one that ends
with the whole line ends the turn at once. The line therefore holds no character twice. The audio tower keeps
random weights: what it makes of the audio reaches no prediction.
"""
import os
import sys

os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import qwen_byte_tokenizer as tok  # noqa: E402
import qwen_reference as ref  # noqa: E402
import qwen_tiny_repository as tiny  # noqa: E402
from qwen_tiny_repository import HD, SPECIAL, TFFN, THEADS, TKV, TLAYERS, TW, VOCAB  # noqa: E402

LINE = "Quick fox"
MEL, CONV, AW, ALAYERS, AHEADS, AFFN = 128, 8, 128, 2, 2, 256
THETA, EPS = 50000.0, 1e-6

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(2031)

chain = list(b"\n") + list(LINE.encode()) + [SPECIAL["<|im_end|>"]]
assert len(set(chain[:-1])) == len(chain) - 1, "a character twice would give two next tokens"

weights = tiny.random_weights(rng, CONV, AW, ALAYERS, AFFN)
embedding = rng.standard_normal((VOCAB, TW)) * 0.05
head = np.zeros((VOCAB, TW))
for dimension, (token, following) in enumerate(zip(chain, chain[1:])):
    embedding[token] = 0.0
    embedding[token, dimension] = 8.0
    head[following, dimension] = 4.0
weights["model.embed_tokens.weight"] = embedding
weights["lm_head.weight"] = head
weights["model.norm.weight"] = np.ones(TW)
for layer in range(TLAYERS):
    p = "model.layers.%d." % layer
    weights[p + "self_attn.o_proj.weight"] = np.zeros((TW, THEADS * HD))
    weights[p + "mlp.down_proj.weight"] = np.zeros((TW, TFFN))

config = {"model_type": "qwen3_asr",
          "thinker_config": {
              "audio_config": {"d_model": AW, "encoder_attention_heads": AHEADS, "encoder_layers": ALAYERS,
                               "encoder_ffn_dim": AFFN, "num_mel_bins": MEL, "n_window": 50,
                               "n_window_infer": 800, "output_dim": TW},
              "text_config": {"hidden_size": TW, "num_hidden_layers": TLAYERS, "num_attention_heads": THEADS,
                              "num_key_value_heads": TKV, "head_dim": HD, "rope_theta": THETA,
                              "rms_norm_eps": EPS, "vocab_size": VOCAB, "tie_word_embeddings": False}}}
effective = tiny.write_community(os.path.join(out, "community"), weights, config)


def greedy(samples, forced):
    """The reference pass's greedy decode of the weights as stored, after the prompt the product builds."""
    audio = ref.audio_encoder(ref.log_mel(ref.prepared(samples)), tiny.audio_weights(effective), AHEADS)
    ids = tok.encode("<|im_start|>system\n<|im_end|>\n<|im_start|>user\n<|audio_start|>", SPECIAL)
    ids += [SPECIAL["<|audio_pad|>"]] * audio.shape[0]
    ids += tok.encode("<|audio_end|><|im_end|>\n<|im_start|>assistant\n", SPECIAL) + forced
    pads = [i for i, t in enumerate(ids) if t == SPECIAL["<|audio_pad|>"]]
    T = tiny.text_weights(effective)
    written = []
    for _ in range(2 * len(LINE)):
        hidden = T["embed_tokens.weight"][ids + written].copy()
        hidden[pads] = audio
        token = int(np.argmax(ref.text_logits(hidden, T, THEADS, TKV, THETA, EPS)[-1]))
        if token == SPECIAL["<|im_end|>"]:
            return bytes(forced + written).decode()
        written.append(token)
    raise AssertionError("the model never ends its turn")


heard = tiny.signal(rng, 1.5, [(220.0, 0.3), (660.0, 1.1)], 1.3)
assert greedy(heard, []) == LINE
assert greedy(heard, list(LINE[:4].encode())) == LINE
assert greedy(heard, list(LINE.encode())) == LINE
with open(os.path.join(out, "line.txt"), "w") as f:
    f.write(LINE)
