"""Weight files for the reader tests: every stored type, 4- and 8-bit affine weights, a sharded folder
and broken indexes, with numpy's own values beside them. Usage: weights.py <output folder>"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import safetensors_numpy as st  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(26)

f32 = rng.standard_normal((2, 3)).astype(np.float32)
f16 = np.array([0.0, -0.0, 1.0 / 3.0, 65504.0, 6e-8, -2.5e-5, np.inf, -1.5], dtype=np.float16)
bf16 = st.bfloat16_bits(np.array([1.0, -3.14159, 1e30, 1e-30, 0.1], dtype=np.float32))
u32 = np.array([0, 1, 4294967295], dtype=np.uint32)
i32 = np.array([[-2147483648, -1], [7, 2147483647]], dtype=np.int32)
u8 = np.array([0, 1, 127, 128, 254, 255], dtype=np.uint8)
i64 = np.array([-(2 ** 62), 0, 2 ** 62 + 1], dtype=np.int64)
st.write(os.path.join(out, "dtypes.safetensors"), {
    "f32": ("F32", f32), "f16": ("F16", f16), "bf16": ("BF16", bf16), "u32": ("U32", u32),
    "i32": ("I32", i32), "u8": ("U8", u8), "i64": ("I64", i64), "empty": ("F32", np.zeros((0, 4), np.float32)),
}, metadata={"format": "mlx"})
st.write(os.path.join(out, "dtypes-expected.safetensors"), {
    "f32": ("F32", f32), "f16": ("F32", f16.astype(np.float32)), "bf16": ("F32", st.bfloat16_values(bf16)),
    "u32": ("I64", u32.astype(np.int64)), "i32": ("I64", i32.astype(np.int64)),
    "u8": ("I64", u8.astype(np.int64)), "i64": ("I64", i64),
})

quantized = {}
expected = {}
for name, bits, group, rows, cols, side in [("q8", 8, 64, 5, 192, "BF16"), ("q4", 4, 64, 3, 128, "F16"),
                                              ("q8g32", 8, 32, 2, 96, "F16")]:
    w = rng.standard_normal((rows, cols)).astype(np.float32)
    words, scales, biases, _ = st.quantize(w, bits, group)
    if side == "BF16":
        s_stored, b_stored = st.bfloat16_bits(scales), st.bfloat16_bits(biases)
        s_values, b_values = st.bfloat16_values(s_stored), st.bfloat16_values(b_stored)
    else:
        s_stored, b_stored = scales.astype(np.float16), biases.astype(np.float16)
        s_values, b_values = s_stored.astype(np.float32), b_stored.astype(np.float32)
    quantized[name + ".weight"] = ("U32", words)
    quantized[name + ".scales"] = (side, s_stored)
    quantized[name + ".biases"] = (side, b_stored)
    expected[name] = ("F32", st.dequantize(words, s_values, b_values, bits, group))
st.write(os.path.join(out, "quantized.safetensors"), quantized)
st.write(os.path.join(out, "quantized-expected.safetensors"), expected)

# A sharded folder: the 8-bit weight's codes in one shard, its scales and biases in the other.
sharded = os.path.join(out, "sharded")
os.makedirs(sharded, exist_ok=True)
first = {"q8.weight": quantized["q8.weight"], "f32": ("F32", f32)}
second = {"q8.scales": quantized["q8.scales"], "q8.biases": quantized["q8.biases"], "bf16": ("BF16", bf16)}
names = ["model-00001-of-00002.safetensors", "model-00002-of-00002.safetensors"]
st.write(os.path.join(sharded, names[0]), first)
st.write(os.path.join(sharded, names[1]), second)
weight_map = {k: names[0] for k in first} | {k: names[1] for k in second}
with open(os.path.join(sharded, "model.safetensors.index.json"), "w") as f:
    json.dump({"metadata": {"total_size": 0}, "weight_map": weight_map}, f)
with open(os.path.join(sharded, "config.json"), "w") as f:
    json.dump({"quantization": {"group_size": 64, "bits": 8}}, f)

# Broken indexes: a shard that is not there, a tensor its shard lacks, a shard outside the folder.
for folder, index in [
    ("missing-shard", {"f32": names[0], "lost": "model-00002-of-00002.safetensors"}),
    ("misplaced-tensor", {"f32": names[0], "bf16": names[0]}),
    ("escaping-shard", {"f32": "../sharded/" + names[0]}),
]:
    path = os.path.join(out, folder)
    os.makedirs(path, exist_ok=True)
    st.write(os.path.join(path, names[0]), first)
    with open(os.path.join(path, "model.safetensors.index.json"), "w") as f:
        json.dump({"weight_map": index}, f)
