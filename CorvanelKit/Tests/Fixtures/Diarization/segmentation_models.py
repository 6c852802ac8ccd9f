"""Segmentation ONNX files with random weights under the trained network's names: the published size and a
tiny one, numpy's log-probabilities of one window for each, and broken files that must fail to load.
Usage: segmentation_models.py <output folder>"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import safetensors_numpy as st  # noqa: E402
import segmentation_reference as ref  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(57)


def speech_like(samples):
    """Bursts of a few partials and noise, loud and quiet, so that the norms and the filters see a range."""
    t = np.arange(samples) / 16000
    voice = sum(0.2 * np.sin(2 * np.pi * f * t + p) for f, p in ((180, 0.3), (360, 1.1), (900, 2.0), (2400, 0.4)))
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 3.0 * t) * np.sin(2 * np.pi * 0.4 * t)
    return (voice * envelope + 0.05 * rng.standard_normal(samples)).astype(np.float32)


reference = {}
full = ref.random_weights(rng)
ref.write_onnx(os.path.join(out, "full.onnx"), full)
window = speech_like(160000)
reference["full.samples"] = ("F32", window)
full_logprobs = ref.forward(full, window)
reference["full.logprobs"] = ("F32", full_logprobs.astype(np.float32))
reference["full.activities"] = ("F32", ref.activities(full_logprobs).astype(np.float32))

tiny = ref.random_weights(rng, filters=4, channels=(6, 5), hidden=8, lstm_layers=2, linear=(8, 6))
ref.write_onnx(os.path.join(out, "tiny.onnx"), tiny)
short = speech_like(1261)
reference["tiny.samples"] = ("F32", short)
reference["tiny.logprobs"] = ("F32", ref.forward(tiny, short).astype(np.float32))
st.write(os.path.join(out, "reference.safetensors"), reference)

wrong = dict(tiny)
wrong["classifier.weight"] = np.ascontiguousarray(wrong["classifier.weight"].T)
ref.write_onnx(os.path.join(out, "wrong-shape.onnx"), wrong)
missing = dict(tiny)
del missing["lstm.bias_hh_l1_reverse"]
ref.write_onnx(os.path.join(out, "missing-tensor.onnx"), missing)
