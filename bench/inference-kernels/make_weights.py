"""8-bit affine weights in the speech decoder's shapes (group 64, bfloat16 scales and biases), written as
model.safetensors. Usage: make_weights.py <folder>"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../CorvanelKit/Tests/Fixtures/Inference"))
import safetensors_numpy as st  # noqa: E402

rng = np.random.default_rng(3)
tensors = {}
for name, rows, cols in [("up", 3072, 1024), ("down", 1024, 3072), ("vocab", 151936, 1024)]:
    codes = rng.integers(0, 256, size=(rows, cols), dtype=np.uint8)
    # Four codes per little-endian word, the first in the lowest byte: exactly the bytes in column order.
    tensors[name + ".weight"] = ("U32", codes.view("<u4"))
    scales = (rng.random((rows, cols // 64), dtype=np.float32) * 0.01 + 0.001)
    tensors[name + ".scales"] = ("BF16", st.bfloat16_bits(scales))
    tensors[name + ".biases"] = ("BF16", st.bfloat16_bits(-128 * scales))
st.write(os.path.join(sys.argv[1], "model.safetensors"), tensors)
