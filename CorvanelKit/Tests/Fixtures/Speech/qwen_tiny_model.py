"""Tiny speech models of the real architecture in the published repository layouts, with random weights, and
the numpy forward pass of each: features, encoder output, the prompt, the prefill logits and the first greedy
tokens. Usage: qwen_tiny_model.py <output folder>

Folders written:
  mlx8       the "-MLX-8bit" layout: no "thinker.", convolutions [O, kH, kW, I], float16 tensors and scales,
             a stored float16 output head, a config whose audio numbers belong to another model
  community  the mlx-community layout (qwen_tiny_repository.write_community): no "thinker.", convolutions
             [O, kH, kW, I], bfloat16, 8-bit text side with bfloat16 scales, head tied, an index
  thinker4   original names with "thinker.", convolutions [O, I, kH, kW], float16 encoder, 4-bit decoder
  broken-shape, missing-tensor, no-rope-theta, no-asr-token   copies of mlx8 with one fault each
  community-missing-scales, community-wrong-dtype, community-wrong-shape   copies of community with one fault
Besides the cases, expected.safetensors holds one projection of community before quantization
("community.q_proj.original") and as the generator dequantizes its codes ("community.q_proj.unpacked").
"""
import json
import os
import sys

# The arrays are small: threads would only contend with the tests running beside this script.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import qwen_byte_tokenizer as tok  # noqa: E402
import qwen_reference as ref  # noqa: E402
import qwen_tiny_repository as tiny  # noqa: E402
import safetensors_numpy as st  # noqa: E402
from qwen_tiny_repository import HD, SPECIAL, THEADS, TKV, TLAYERS, TW, VOCAB  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(2028)

MEL, CONV, AW, ALAYERS, AHEADS, AFFN = 128, 8, 128, 2, 2, 256
THETA, EPS = 50000.0, 1e-6


def encode(text):
    return tok.encode(text, SPECIAL)


base = tiny.random_weights(rng, CONV, AW, ALAYERS, AFFN)
stored_head = rng.standard_normal((VOCAB, TW)) * 0.5


def layout(folder, prefix, float_type, bits, channels_last, head, config):
    """Writes one repository and gives the weights as the model will see them; without a stored head the
    output head is tied to the embeddings."""
    weights = dict(base, **{"lm_head.weight": stored_head}) if head else base
    effective = tiny.write_repository(folder, weights, prefix, float_type, channels_last, config,
                                      quantized=tiny.is_quantized_projection, bits=bits)
    if not head:
        effective["lm_head.weight"] = effective["model.embed_tokens.weight"]
    return effective


def hub_config(bits=None):
    """The original config.json, with a quantization entry for `bits`."""
    config = {"model_type": "qwen3_asr",
            "thinker_config": {
                "audio_config": {"d_model": AW, "encoder_attention_heads": AHEADS, "encoder_layers": ALAYERS,
                                 "encoder_ffn_dim": AFFN, "num_mel_bins": MEL, "n_window": 50,
                                 "n_window_infer": 800, "output_dim": TW},
                "text_config": {"hidden_size": TW, "num_hidden_layers": TLAYERS, "num_attention_heads": THEADS,
                                "num_key_value_heads": TKV, "head_dim": HD, "rope_theta": THETA,
                                "rms_norm_eps": EPS, "vocab_size": VOCAB, "tie_word_embeddings": True}}}
    if bits:
        config["quantization"] = config["quantization_config"] = {"group_size": 64, "bits": bits, "mode": "affine"}
    return config


def community(folder):
    effective = tiny.write_community(folder, base, hub_config())
    effective["lm_head.weight"] = effective["model.embed_tokens.weight"]
    return effective


mlx8_config = {"audio_encoder": {"hidden_size": 96, "num_layers": 12, "num_heads": 3},
               "text_decoder": {"hidden_size": TW, "num_layers": TLAYERS, "rope_theta": THETA,
                                "rms_norm_eps": EPS, "vocab_size": VOCAB},
               "quantization_config": {"bits": 8, "group_size": 64, "quant_method": "minmax"}}

layouts = {
    "mlx8": layout(os.path.join(out, "mlx8"), "", "F16", 8, True, True, mlx8_config),
    "community": community(os.path.join(out, "community")),
    "thinker4": layout(os.path.join(out, "thinker4"), "thinker.", "F16", 4, False, False, hub_config(4)),
}


def prompt(audio_tokens, context, prefix):
    ids = encode("<|im_start|>system\n") + context + encode("<|im_end|>\n<|im_start|>user\n<|audio_start|>")
    ids += [SPECIAL["<|audio_pad|>"]] * audio_tokens
    ids += encode("<|audio_end|><|im_end|>\n<|im_start|>assistant\n") + prefix
    return ids


def run(eff, samples, context, prefix, steps=20):
    mel = ref.log_mel(ref.prepared(samples))
    audio = ref.audio_encoder(mel, tiny.audio_weights(eff), AHEADS)
    ids = prompt(audio.shape[0], context, prefix)
    T = tiny.text_weights(eff)
    pads = [i for i, t in enumerate(ids) if t == SPECIAL["<|audio_pad|>"]]
    first_logits = None
    generated = []
    for _ in range(steps):
        full = ids + generated
        hidden = T["embed_tokens.weight"][full].copy()
        hidden[pads] = audio
        logits = ref.text_logits(hidden, T, THEADS, TKV, THETA, EPS)[-1]
        if first_logits is None:
            first_logits = logits
        token = int(np.argmax(logits))
        if token in (SPECIAL["<|im_end|>"], SPECIAL["<|endoftext|>"]):
            break
        generated.append(token)
    return mel, audio, ids, first_logits, generated


def signal(seconds):
    return tiny.signal(rng, seconds, [(220.0, 0.3), (660.0, 1.1), (1800.0, 2.0)], 1.3)


context = encode("Vocabulary: Corvanel, Kubernetes.")
forced = encode("language English<asr_text>Hi")
cases = [("mlx8", s, c) for s in (0.5, 7.9, 8.1, 30.0) for c in (False, True)]
cases += [("community", 7.9, True), ("thinker4", 8.1, True)]
expected = {}
index = []
for number, (name, seconds, with_context) in enumerate(cases):
    samples = signal(seconds)
    ctx, pre = (context, forced) if with_context else ([], [])
    mel, audio, ids, logits, generated = run(layouts[name], samples, ctx, pre)
    key = "case%d" % number
    index.append({"key": key, "layout": name, "seconds": seconds, "context": ctx, "prefix": pre,
                  "prompt": ids, "generated": generated})
    expected[key + ".samples"] = ("F32", samples)
    expected[key + ".mel"] = ("F32", mel.astype(np.float32))
    expected[key + ".audio"] = ("F32", audio.astype(np.float32))
    expected[key + ".logits"] = ("F32", logits.astype(np.float32))
projection = "model.layers.0.self_attn.q_proj.weight"
expected["community.q_proj.original"] = ("F32", base[projection].astype(np.float32))
expected["community.q_proj.unpacked"] = ("F32", layouts["community"][projection].astype(np.float32))
st.write(os.path.join(out, "expected.safetensors"), expected)
with open(os.path.join(out, "cases.json"), "w") as f:
    json.dump({"special": SPECIAL, "cases": index}, f, indent=1)


def broken(name, edit):
    tiny.broken(out, "mlx8", name, edit)


broken("broken-shape", lambda f: tiny.rewrite_weights(
    f, lambda t: t.__setitem__("audio_tower.layers.1.fc1.bias", ("F16", np.zeros(AFFN - 1, np.float16)))))
broken("missing-tensor", lambda f: tiny.rewrite_weights(f, lambda t: t.pop("model.norm.weight")))


def drop_theta(folder):
    config = dict(mlx8_config)
    config["text_decoder"] = {k: v for k, v in mlx8_config["text_decoder"].items() if k != "rope_theta"}
    tiny.write_config(folder, config)


def drop_asr_token(folder):
    path = os.path.join(folder, "tokenizer_config.json")
    with open(path) as f:
        config = json.load(f)
    del config["added_tokens_decoder"][str(SPECIAL["<asr_text>"])]
    with open(path, "w") as f:
        json.dump(config, f)


broken("no-rope-theta", drop_theta)
broken("no-asr-token", drop_asr_token)


def community_fault(name, change):
    tiny.broken(out, "community", name, lambda f: tiny.rewrite_weights(f, change))


def retype(tensors, name, dtype):
    tensors[name] = (dtype, tensors[name][1].astype(st.DTYPES[dtype]))


community_fault("community-missing-scales", lambda t: t.pop("model.layers.1.mlp.down_proj.scales"))
community_fault("community-wrong-dtype", lambda t: retype(t, "model.layers.0.self_attn.k_proj.weight", "I32"))
# Scales for groups of 32 under a config that says 64.
community_fault("community-wrong-shape", lambda t: t.__setitem__(
    "model.layers.0.mlp.gate_proj.scales", ("BF16", np.repeat(t["model.layers.0.mlp.gate_proj.scales"][1], 2, axis=1))))
