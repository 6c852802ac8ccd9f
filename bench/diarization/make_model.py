"""A full-size segmentation file with random weights, in the layout the product reads (initializers under the
trained network's names). Usage: make_model.py <output folder>"""
import os
import sys

import numpy as np

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(root, "CorvanelKit", "Tests", "Fixtures", "Diarization"))
import segmentation_reference as ref  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
ref.write_onnx(os.path.join(out, "pyannote_segmentation.onnx"), ref.random_weights(np.random.default_rng(2025)))
