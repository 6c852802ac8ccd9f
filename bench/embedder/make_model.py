"""A full-size ReDimNet-B3 model folder with random weights: the stage table of the B3 size on record (C 16,
six stages, residual blocks with squeeze-and-excitation over bands, convolution-and-attention time context,
attentive statistics with global context, 192 values), in the layout scripts/convert-redimnet writes.
Usage: make_model.py <output folder>"""
import json
import os
import sys

import numpy as np

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(root, "CorvanelKit", "Tests", "Fixtures", "Diarization"))
sys.path.insert(0, os.path.join(root, "CorvanelKit", "Tests", "Fixtures", "Inference"))
import redimnet_reference as ref  # noqa: E402
import safetensors_numpy as st  # noqa: E402

CONFIG = {
    "architecture": "ReDimNet", "F": 72, "C": 16, "block_1d_type": "conv+att", "block_2d_type": "basic_resnet_fwse",
    "stages_setup": [[1, 6, 4, [[3, 3]], 32], [2, 6, 2, [[3, 3]], 32], [1, 8, 2, [[3, 3]], 32],
                     [2, 10, 2, [[3, 3]], 16], [1, 10, 1, [[3, 3]], 16], [2, 8, 1, [[3, 3]], 16]],
    "group_divisor": 1, "out_channels": None, "embed_dim": 192, "global_context_att": True, "emb_bn": False,
    "pooling_func": "ASTP", "feat_type": "pt",
}

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
weights = ref.random_weights(CONFIG, np.random.default_rng(2024), group_divisor=1)
tensors = {}
count = 0
for name, value in weights.items():
    value = np.asarray(value)
    if value.dtype == np.int64:
        continue
    count += value.size
    tensors[name] = ("F32", value.astype(np.float32))
st.write(os.path.join(out, "model.safetensors"), tensors)
with open(os.path.join(out, "config.json"), "w") as f:
    json.dump(CONFIG, f, indent=2)
print("embedder: made a model of %.2f M parameters in %s" % (count / 1e6, out))
