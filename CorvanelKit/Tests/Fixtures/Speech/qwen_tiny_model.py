"""Tiny speech models of the real architecture in the published repository layouts, with random weights, and
the numpy forward pass of each: features, encoder output, the prompt, the prefill logits and the first greedy
tokens. Usage: qwen_tiny_model.py <output folder>

Folders written:
  mlx8       the "-MLX-8bit" layout: no "thinker.", convolutions [O, kH, kW, I], float16 tensors and scales,
             a stored float16 output head, a config whose audio numbers belong to another model
  community  the mlx-community layout: no "thinker.", convolutions [O, kH, kW, I], bfloat16, head tied
  thinker4   original names with "thinker.", convolutions [O, I, kH, kW], float16 encoder, 4-bit decoder
  broken-shape, missing-tensor, no-rope-theta, no-asr-token   copies of mlx8 with one fault each
"""
import json
import os
import shutil
import sys

# The arrays are small: threads would only contend with the tests running beside this script.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import qwen_byte_tokenizer as tok  # noqa: E402
import qwen_reference as ref  # noqa: E402
import safetensors_numpy as st  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(2028)

MEL, CONV, AW, ALAYERS, AHEADS, AFFN = 128, 8, 128, 2, 2, 256
TW, TLAYERS, THEADS, TKV, HD, TFFN = 64, 2, 4, 2, 16, 128
VOCAB = 320
THETA, EPS = 50000.0, 1e-6


# The special tokens at ids of this model's own choosing, so a loader that falls back on the published ids
# picks the wrong ones.
SPECIAL = {"<|endoftext|>": 290, "<|im_start|>": 291, "<|im_end|>": 292, "<|audio_start|>": 293,
           "<|audio_end|>": 294, "<|audio_pad|>": 295, "<asr_text>": 296, "<timestamp>": 297}


def encode(text):
    return tok.encode(text, SPECIAL)


def write_tokenizer(folder):
    tok.write_tokenizer(folder, SPECIAL)


def randn(*shape, scale=1.0):
    return rng.standard_normal(shape) * scale


# Base weights in the checkpoint's own layout (convolutions [O, I, kH, kW]), names without "thinker.".
base = {}
base["audio_tower.conv2d1.weight"] = randn(CONV, 1, 3, 3, scale=0.5)
base["audio_tower.conv2d1.bias"] = randn(CONV, scale=0.1)
base["audio_tower.conv2d2.weight"] = randn(CONV, CONV, 3, 3, scale=0.3)
base["audio_tower.conv2d2.bias"] = randn(CONV, scale=0.1)
base["audio_tower.conv2d3.weight"] = randn(CONV, CONV, 3, 3, scale=0.3)
base["audio_tower.conv2d3.bias"] = randn(CONV, scale=0.1)
base["audio_tower.conv_out.weight"] = randn(AW, CONV * 16, scale=0.1)
for l in range(ALAYERS):
    p = "audio_tower.layers.%d." % l
    for name in ["q_proj", "k_proj", "v_proj", "out_proj"]:
        base[p + "self_attn.%s.weight" % name] = randn(AW, AW, scale=AW ** -0.5)
        base[p + "self_attn.%s.bias" % name] = randn(AW, scale=0.05)
    for norm in ["self_attn_layer_norm", "final_layer_norm"]:
        base[p + norm + ".weight"] = 1.0 + randn(AW, scale=0.1)
        base[p + norm + ".bias"] = randn(AW, scale=0.05)
    base[p + "fc1.weight"] = randn(AFFN, AW, scale=AW ** -0.5)
    base[p + "fc1.bias"] = randn(AFFN, scale=0.05)
    base[p + "fc2.weight"] = randn(AW, AFFN, scale=AFFN ** -0.5)
    base[p + "fc2.bias"] = randn(AW, scale=0.05)
base["audio_tower.ln_post.weight"] = 1.0 + randn(AW, scale=0.1)
base["audio_tower.ln_post.bias"] = randn(AW, scale=0.05)
base["audio_tower.proj1.weight"] = randn(AW, AW, scale=AW ** -0.5)
base["audio_tower.proj1.bias"] = randn(AW, scale=0.05)
base["audio_tower.proj2.weight"] = randn(TW, AW, scale=AW ** -0.5)
base["audio_tower.proj2.bias"] = randn(TW, scale=0.05)
base["model.embed_tokens.weight"] = randn(VOCAB, TW, scale=1.0)
for l in range(TLAYERS):
    p = "model.layers.%d." % l
    base[p + "input_layernorm.weight"] = 1.0 + randn(TW, scale=0.1)
    base[p + "post_attention_layernorm.weight"] = 1.0 + randn(TW, scale=0.1)
    base[p + "self_attn.q_norm.weight"] = 1.0 + randn(HD, scale=0.1)
    base[p + "self_attn.k_norm.weight"] = 1.0 + randn(HD, scale=0.1)
    base[p + "self_attn.q_proj.weight"] = randn(THEADS * HD, TW, scale=TW ** -0.5)
    base[p + "self_attn.k_proj.weight"] = randn(TKV * HD, TW, scale=TW ** -0.5)
    base[p + "self_attn.v_proj.weight"] = randn(TKV * HD, TW, scale=TW ** -0.5)
    base[p + "self_attn.o_proj.weight"] = randn(TW, THEADS * HD, scale=(THEADS * HD) ** -0.5)
    base[p + "mlp.gate_proj.weight"] = randn(TFFN, TW, scale=TW ** -0.5)
    base[p + "mlp.up_proj.weight"] = randn(TFFN, TW, scale=TW ** -0.5)
    base[p + "mlp.down_proj.weight"] = randn(TW, TFFN, scale=TFFN ** -0.5)
base["model.norm.weight"] = 1.0 + randn(TW, scale=0.1)
stored_head = randn(VOCAB, TW, scale=0.5)

QUANTIZED = ("q_proj.weight", "k_proj.weight", "v_proj.weight", "o_proj.weight", "gate_proj.weight",
             "up_proj.weight", "down_proj.weight")


def is_quantized(name):
    return name == "model.embed_tokens.weight" or (name.startswith("model.layers.") and name.endswith(QUANTIZED))


def layout(folder, prefix, float_type, bits, channels_last, head, config):
    """Writes one repository and gives the weights as the model will see them (stored values widened)."""
    os.makedirs(folder, exist_ok=True)
    tensors, effective = {}, {}

    def store(name, value):
        if float_type == "BF16":
            bits16 = st.bfloat16_bits(value.astype(np.float32))
            return ("BF16", bits16), st.bfloat16_values(bits16).astype(np.float64)
        stored = value.astype(np.float16)
        return ("F16", stored), stored.astype(np.float64)

    for name, value in base.items():
        if is_quantized(name):
            stem = name[:-len(".weight")]
            words, scales, biases, _ = st.quantize(value.astype(np.float32), bits, 64)
            (s_type, s_stored), s_values = store(stem + ".scales", scales)
            (b_type, b_stored), b_values = store(stem + ".biases", biases)
            tensors[prefix + stem + ".weight"] = ("U32", words)
            tensors[prefix + stem + ".scales"] = (s_type, s_stored)
            tensors[prefix + stem + ".biases"] = (b_type, b_stored)
            effective[name] = st.dequantize(words, s_values.astype(np.float32), b_values.astype(np.float32),
                                            bits, 64).astype(np.float64)
            continue
        kept, widened = store(name, value)
        effective[name] = widened
        if channels_last and name.endswith(".weight") and value.ndim == 4:
            kept = (kept[0], np.ascontiguousarray(kept[1].transpose(0, 2, 3, 1)))
        tensors[prefix + name] = kept
    if head:
        kept, widened = store("lm_head.weight", stored_head)
        tensors[prefix + "lm_head.weight"] = kept
        effective["lm_head.weight"] = widened
    else:
        effective["lm_head.weight"] = effective["model.embed_tokens.weight"]
    st.write(os.path.join(folder, "model.safetensors"), tensors, metadata={"format": "mlx"})
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=2)
    write_tokenizer(folder)
    return effective


def hub_config(bits):
    quantization = {"group_size": 64, "bits": bits, "mode": "affine"}
    return {"model_type": "qwen3_asr",
            "thinker_config": {
                "audio_config": {"d_model": AW, "encoder_attention_heads": AHEADS, "encoder_layers": ALAYERS,
                                 "encoder_ffn_dim": AFFN, "num_mel_bins": MEL, "n_window": 50,
                                 "n_window_infer": 800, "output_dim": TW},
                "text_config": {"hidden_size": TW, "num_hidden_layers": TLAYERS, "num_attention_heads": THEADS,
                                "num_key_value_heads": TKV, "head_dim": HD, "rope_theta": THETA,
                                "rms_norm_eps": EPS, "vocab_size": VOCAB, "tie_word_embeddings": True}},
            "quantization": quantization, "quantization_config": quantization}


mlx8_config = {"audio_encoder": {"hidden_size": 96, "num_layers": 12, "num_heads": 3},
               "text_decoder": {"hidden_size": TW, "num_layers": TLAYERS, "rope_theta": THETA,
                                "rms_norm_eps": EPS, "vocab_size": VOCAB},
               "quantization_config": {"bits": 8, "group_size": 64, "quant_method": "minmax"}}

layouts = {
    "mlx8": layout(os.path.join(out, "mlx8"), "", "F16", 8, True, True, mlx8_config),
    "community": layout(os.path.join(out, "community"), "", "BF16", 8, True, False, hub_config(8)),
    "thinker4": layout(os.path.join(out, "thinker4"), "thinker.", "F16", 4, False, False, hub_config(4)),
}


def audio_weights(eff):
    return {k[len("audio_tower."):]: v for k, v in eff.items() if k.startswith("audio_tower.")}


def text_weights(eff):
    t = {k[len("model."):]: v for k, v in eff.items() if k.startswith("model.")}
    t["lm_head.weight"] = eff["lm_head.weight"]
    return t


def prompt(audio_tokens, context, prefix):
    ids = encode("<|im_start|>system\n") + context + encode("<|im_end|>\n<|im_start|>user\n<|audio_start|>")
    ids += [SPECIAL["<|audio_pad|>"]] * audio_tokens
    ids += encode("<|audio_end|><|im_end|>\n<|im_start|>assistant\n") + prefix
    return ids


def run(eff, samples, context, prefix, steps=20):
    mel = ref.log_mel(ref.prepared(samples))
    audio = ref.audio_encoder(mel, audio_weights(eff), AHEADS)
    ids = prompt(audio.shape[0], context, prefix)
    T = text_weights(eff)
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
    n = int(round(seconds * 16000))
    t = np.arange(n) / 16000.0
    tones = sum(0.2 * np.sin(2 * np.pi * f * t + ph) for f, ph in [(220.0, 0.3), (660.0, 1.1), (1800.0, 2.0)])
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 1.3 * t)
    return (tones * envelope + 0.05 * rng.standard_normal(n)).astype(np.float32)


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
st.write(os.path.join(out, "expected.safetensors"), expected)
with open(os.path.join(out, "cases.json"), "w") as f:
    json.dump({"special": SPECIAL, "cases": index}, f, indent=1)


def broken(name, edit):
    folder = os.path.join(out, name)
    shutil.copytree(os.path.join(out, "mlx8"), folder)
    edit(folder)


def rewrite_weights(folder, change):
    path = os.path.join(folder, "model.safetensors")
    with open(path, "rb") as f:
        size = int.from_bytes(f.read(8), "little")
        header = json.loads(f.read(size))
        data = f.read()
    tensors = {}
    for key, entry in header.items():
        if key == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        dtype = st.DTYPES[entry["dtype"]]
        tensors[key] = (entry["dtype"], np.frombuffer(data[begin:end], dtype=dtype).reshape(entry["shape"]))
    change(tensors)
    st.write(path, tensors)


broken("broken-shape", lambda f: rewrite_weights(
    f, lambda t: t.__setitem__("audio_tower.layers.1.fc1.bias", ("F16", np.zeros(AFFN - 1, np.float16)))))
broken("missing-tensor", lambda f: rewrite_weights(f, lambda t: t.pop("model.norm.weight")))


def drop_theta(folder):
    config = dict(mlx8_config)
    config["text_decoder"] = {k: v for k, v in mlx8_config["text_decoder"].items() if k != "rope_theta"}
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f)


def drop_asr_token(folder):
    path = os.path.join(folder, "tokenizer_config.json")
    with open(path) as f:
        config = json.load(f)
    del config["added_tokens_decoder"][str(SPECIAL["<asr_text>"])]
    with open(path, "w") as f:
        json.dump(config, f)


broken("no-rope-theta", drop_theta)
broken("no-asr-token", drop_asr_token)
