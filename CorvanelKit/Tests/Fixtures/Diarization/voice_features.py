"""Signals and their voice-embedding features, computed with numpy's FFT and a filterbank built here.
Usage: voice_features.py <output file>"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Inference"))
import safetensors_numpy as st  # noqa: E402


def filterbank():
    """[256, 72]: triangles on the HTK mel scale between 20 and 7600 Hz, bins at b * 8000 / 255 Hz."""
    def mel(f):
        return 2595.0 * np.log10(1.0 + f / 700.0)
    points = np.linspace(mel(20.0), mel(7600.0), 74)
    m = mel(np.arange(256) * 8000.0 / 255.0)[:, None]
    lower, centre, upper = points[None, :-2], points[None, 1:-1], points[None, 2:]
    rising = (m - lower) / (centre - lower)
    falling = (upper - m) / (upper - centre)
    bank = np.maximum(0.0, np.minimum(rising, falling))
    bank[0, :] = 0.0
    return bank.astype(np.float32)


def features(x):
    x = np.asarray(x, dtype=np.float32)
    n = len(x)
    if n < 240:
        return np.zeros((72, 0), dtype=np.float32)
    x64 = x.astype(np.float64)
    mean = x64.mean()
    deviation = np.sqrt(((x64 - mean) ** 2).mean())
    y = (x - np.float32(mean)) * np.float32(1.0 / (deviation + 1e-8))
    emphasised = np.empty_like(y)
    emphasised[0] = y[0] - np.float32(0.97) * y[1]
    emphasised[1:] = y[1:] - np.float32(0.97) * y[:-1]
    padded = np.concatenate([np.zeros(80, np.float32), emphasised, np.zeros(80, np.float32)])
    frames = (n - 240) // 160 + 1
    window = (0.54 - 0.46 * np.cos(2 * np.pi * np.arange(400) / 399)).astype(np.float32)
    index = np.arange(400)[None, :] + 160 * np.arange(frames)[:, None]
    windowed = padded[index] * window
    spectrum = np.fft.rfft(windowed.astype(np.float64), n=512)[:, :256]
    power = np.clip(np.abs(spectrum) ** 2, 1e-8, 1e8)
    energies = np.clip(power @ filterbank().astype(np.float64), 1e-8, 1e8)
    logs = np.log(energies + 1e-8).T
    return (logs - logs.mean(axis=1, keepdims=True)).astype(np.float32)


if __name__ == "__main__":
    rng = np.random.default_rng(9)
    t = np.arange(24000) / 16000.0
    signals = {
        "tone": 0.4 * np.sin(2 * np.pi * 523.0 * t) + 0.05 * rng.standard_normal(len(t)),
        "noise": 0.2 * rng.standard_normal(16321),
        "loud": 3000.0 * rng.standard_normal(5520),
    }
    tensors = {"filterbank": ("F32", filterbank())}
    for name, samples in signals.items():
        samples = samples.astype(np.float32)
        tensors[name + ".samples"] = ("F32", samples)
        tensors[name + ".features"] = ("F32", features(samples))
    st.write(sys.argv[1], tensors)
