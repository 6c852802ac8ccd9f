"""Signals and their log-mel features for the front end's test. Usage: qwen_mel.py <output file>"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "Inference"))
import qwen_reference as ref  # noqa: E402
import safetensors_numpy as st  # noqa: E402

rng = np.random.default_rng(28)
t = np.arange(16000) / 16000.0
impulse = np.zeros(3200)
impulse[1234] = 1.0
signals = {
    "tone": 0.5 * np.sin(2 * np.pi * 440.0 * t),
    "noise": 0.3 * rng.standard_normal(20817),
    "silence": np.zeros(8000),
    "impulse": impulse,
    # Shorter than the centring pad: the reflection folds more than once.
    "short": 0.2 * rng.standard_normal(170),
    "single": np.array([0.3]),
}
tensors = {}
for name, samples in signals.items():
    samples = samples.astype(np.float32)
    tensors[name + ".samples"] = ("F32", samples)
    tensors[name + ".mel"] = ("F32", ref.log_mel(samples).astype(np.float32))
tensors["filters"] = ("F32", ref.mel_filters().T.astype(np.float32))
st.write(sys.argv[1], tensors)
