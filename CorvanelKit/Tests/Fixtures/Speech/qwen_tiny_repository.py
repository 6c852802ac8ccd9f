"""What the tiny speech model and the tiny forced aligner have in common: random weights of the architecture,
the repository folders they are written in, the numpy pass's view of those weights, the test signal and the
damaged copies of a folder. Each generator draws from its own random generator, in the order it always has,
so a seed keeps giving the same files."""
import json
import os
import shutil

import numpy as np

import qwen_byte_tokenizer as tok
import safetensors_numpy as st

# The text decoder both tiny models share.
TW, TLAYERS, THEADS, TKV, HD, TFFN = 64, 2, 4, 2, 16, 128
VOCAB = 320

# The special tokens at ids of these models' own choosing, so a loader that falls back on the published ids
# picks the wrong ones.
SPECIAL = {"<|endoftext|>": 290, "<|im_start|>": 291, "<|im_end|>": 292, "<|audio_start|>": 293,
           "<|audio_end|>": 294, "<|audio_pad|>": 295, "<asr_text>": 296, "<timestamp>": 297}

# The text side's projections, which the quantized layouts store quantized.
QUANTIZED = ("q_proj.weight", "k_proj.weight", "v_proj.weight", "o_proj.weight", "gate_proj.weight",
             "up_proj.weight", "down_proj.weight")


def is_quantized_projection(name):
    return name == "model.embed_tokens.weight" or (name.startswith("model.layers.") and name.endswith(QUANTIZED))


def random_weights(rng, conv, audio_width, audio_layers, audio_ffn):
    """The weights in the checkpoint's own layout (convolutions [O, I, kH, kW]), names without "thinker.";
    the output head is left to the caller."""
    def randn(*shape, scale=1.0):
        return rng.standard_normal(shape) * scale

    aw, affn = audio_width, audio_ffn
    base = {}
    base["audio_tower.conv2d1.weight"] = randn(conv, 1, 3, 3, scale=0.5)
    base["audio_tower.conv2d1.bias"] = randn(conv, scale=0.1)
    for k in (2, 3):
        base["audio_tower.conv2d%d.weight" % k] = randn(conv, conv, 3, 3, scale=0.3)
        base["audio_tower.conv2d%d.bias" % k] = randn(conv, scale=0.1)
    base["audio_tower.conv_out.weight"] = randn(aw, conv * 16, scale=0.1)
    for l in range(audio_layers):
        p = "audio_tower.layers.%d." % l
        for name in ["q_proj", "k_proj", "v_proj", "out_proj"]:
            base[p + "self_attn.%s.weight" % name] = randn(aw, aw, scale=aw ** -0.5)
            base[p + "self_attn.%s.bias" % name] = randn(aw, scale=0.05)
        for norm in ["self_attn_layer_norm", "final_layer_norm"]:
            base[p + norm + ".weight"] = 1.0 + randn(aw, scale=0.1)
            base[p + norm + ".bias"] = randn(aw, scale=0.05)
        base[p + "fc1.weight"] = randn(affn, aw, scale=aw ** -0.5)
        base[p + "fc1.bias"] = randn(affn, scale=0.05)
        base[p + "fc2.weight"] = randn(aw, affn, scale=affn ** -0.5)
        base[p + "fc2.bias"] = randn(aw, scale=0.05)
    base["audio_tower.ln_post.weight"] = 1.0 + randn(aw, scale=0.1)
    base["audio_tower.ln_post.bias"] = randn(aw, scale=0.05)
    base["audio_tower.proj1.weight"] = randn(aw, aw, scale=aw ** -0.5)
    base["audio_tower.proj1.bias"] = randn(aw, scale=0.05)
    base["audio_tower.proj2.weight"] = randn(TW, aw, scale=aw ** -0.5)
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
    return base


def write_config(folder, config, indent=None):
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump(config, f, indent=indent)


def write_repository(folder, weights, prefix, float_type, channels_last, config, quantized=None, bits=8):
    """Writes one repository folder: the weights whose names `quantized` picks as `bits`-bit affine matrices
    with float scales, the rest as `float_type` ("F16" or "BF16"). Gives the weights as the model will see
    them (stored values widened)."""
    os.makedirs(folder, exist_ok=True)
    tensors, effective = {}, {}

    def store(value):
        if float_type == "BF16":
            bits16 = st.bfloat16_bits(value.astype(np.float32))
            return ("BF16", bits16), st.bfloat16_values(bits16).astype(np.float64)
        stored = value.astype(np.float16)
        return ("F16", stored), stored.astype(np.float64)

    for name, value in weights.items():
        if quantized and quantized(name):
            stem = name[:-len(".weight")]
            words, scales, biases, _ = st.quantize(value.astype(np.float32), bits, 64)
            s_stored, s_values = store(scales)
            b_stored, b_values = store(biases)
            tensors[prefix + stem + ".weight"] = ("U32", words)
            tensors[prefix + stem + ".scales"] = s_stored
            tensors[prefix + stem + ".biases"] = b_stored
            effective[name] = st.dequantize(words, s_values.astype(np.float32), b_values.astype(np.float32),
                                            bits, 64).astype(np.float64)
            continue
        kept, widened = store(value)
        effective[name] = widened
        if channels_last and name.endswith(".weight") and value.ndim == 4:
            kept = (kept[0], np.ascontiguousarray(kept[1].transpose(0, 2, 3, 1)))
        tensors[prefix + name] = kept
    st.write(os.path.join(folder, "model.safetensors"), tensors, metadata={"format": "mlx"})
    write_config(folder, config, indent=2)
    tok.write_tokenizer(folder, SPECIAL)
    return effective


# The quantization entry of the mlx-community repositories' config.json.
COMMUNITY_QUANTIZATION = {"group_size": 64, "bits": 8, "mode": "affine"}


def write_community(folder, weights, config):
    """The mlx-community layout of either repository: names without "thinker.", convolutions [O, kH, kW, I],
    bfloat16 tensors; every matrix outside the audio tower whose input width is a multiple of 64 (the
    embedding, the text projections, a stored output head) as 8-bit affine codes with bfloat16 scales and
    biases per group of 64; config.json as given plus its "quantization" entry and an identical
    "quantization_config"; an index naming the one weight file."""
    def quantizes(name):
        value = weights[name]
        return not name.startswith("audio_tower.") and value.ndim == 2 and value.shape[1] % 64 == 0

    config = dict(config, quantization=dict(COMMUNITY_QUANTIZATION),
                  quantization_config=dict(COMMUNITY_QUANTIZATION))
    effective = write_repository(folder, weights, "", "BF16", True, config, quantized=quantizes, bits=8)
    write_index(folder)
    return effective


def write_index(folder):
    """model.safetensors.index.json for the folder's one weight file, as the converter writes it."""
    path = os.path.join(folder, "model.safetensors")
    with open(path, "rb") as f:
        size = int.from_bytes(f.read(8), "little")
        header = json.loads(f.read(size))
    names = sorted(k for k in header if k != "__metadata__")
    total = sum(header[k]["data_offsets"][1] - header[k]["data_offsets"][0] for k in names)
    with open(os.path.join(folder, "model.safetensors.index.json"), "w") as f:
        json.dump({"metadata": {"total_size": total}, "weight_map": {k: "model.safetensors" for k in names}}, f,
                  indent=4)


def audio_weights(effective):
    return {k[len("audio_tower."):]: v for k, v in effective.items() if k.startswith("audio_tower.")}


def text_weights(effective):
    t = {k[len("model."):]: v for k, v in effective.items() if k.startswith("model.")}
    t["lm_head.weight"] = effective["lm_head.weight"]
    return t


def signal(rng, seconds, tones, wobble):
    """A few tones (frequency, phase) under an envelope that swells `wobble` times a second, with noise."""
    n = int(round(seconds * 16000))
    t = np.arange(n) / 16000.0
    mixed = sum(0.2 * np.sin(2 * np.pi * f * t + ph) for f, ph in tones)
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * wobble * t)
    return (mixed * envelope + 0.05 * rng.standard_normal(n)).astype(np.float32)


def broken(out, source, name, edit):
    """A copy of the folder `source` with the fault `edit` makes in it."""
    folder = os.path.join(out, name)
    shutil.copytree(os.path.join(out, source), folder)
    edit(folder)


def rewrite_weights(folder, change):
    """Reads the folder's model.safetensors, lets `change` edit its tensors and writes them back."""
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
    if os.path.exists(os.path.join(folder, "model.safetensors.index.json")):
        write_index(folder)
