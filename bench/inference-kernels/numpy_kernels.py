"""numpy's time for the same products on the same weights, dequantized to float32 once before timing.
Usage: numpy_kernels.py <folder> [serve]. Without `serve` it times every case once; with it, the case named on
each line of its input."""
import json
import os
import struct
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../CorvanelKit/Tests/Fixtures/Inference"))
import safetensors_numpy as st  # noqa: E402


def read(path):
    with open(path, "rb") as f:
        size = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(size))
        data = np.frombuffer(f.read(), dtype=np.uint8)
    out = {}
    for name, entry in header.items():
        if name == "__metadata__":
            continue
        begin, end = entry["data_offsets"]
        dtype = {"U32": "<u4", "BF16": "<u2"}[entry["dtype"]]
        out[name] = (entry["dtype"], data[begin:end].view(dtype).reshape(entry["shape"]))
    return out


def median_ms(work):
    work()
    times = []
    start = time.perf_counter()
    while len(times) < 5 or (time.perf_counter() - start < 1.0 and len(times) < 200):
        t0 = time.perf_counter()
        work()
        times.append((time.perf_counter() - t0) * 1000)
    return float(np.median(times))


tensors = read(os.path.join(sys.argv[1], "model.safetensors"))
weights = {}
for name in ("up", "down", "vocab"):
    words = tensors[name + ".weight"][1]
    scales = st.bfloat16_values(tensors[name + ".scales"][1])
    biases = st.bfloat16_values(tensors[name + ".biases"][1])
    weights[name] = st.dequantize(words, scales, biases, 8, 64)

CASES = {"matvec-1024-3072": ("up", 1), "matvec-3072-1024": ("down", 1), "matvec-1024-151936": ("vocab", 1),
         "matmul-8x1024-1024x151936": ("vocab", 8),
         "matmul-400x1024-1024x3072": ("up", 400)}
rng = np.random.default_rng(7)


def time_case(label):
    name, rows = CASES[label]
    w = weights[name]
    if rows == 1:
        x = rng.standard_normal(w.shape[1]).astype(np.float32)
        ms = median_ms(lambda: w @ x)
    else:
        x = rng.standard_normal((rows, w.shape[1])).astype(np.float32)
        ms = median_ms(lambda: x @ w.T)
    print(f"reference {label} {ms:.4f}", flush=True)


if len(sys.argv) > 2 and sys.argv[2] == "serve":
    print("reference ready", flush=True)
    for line in sys.stdin:
        time_case(line.strip())
else:
    for label in CASES:
        time_case(label)
