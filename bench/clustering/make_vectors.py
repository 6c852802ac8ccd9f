# Voice embeddings of a long call: spans of 40 voices, each a centre with its own spread of noise (pairs of
# one voice from about 0.25 to 0.45 apart), and one span in ten a voice heard only once.
# Usage: make_vectors.py <out.f32> <spans> <dimension>
import sys

import numpy as np

path, spans, dimension = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = np.random.default_rng(55)
voices = 40
centres = rng.standard_normal((voices, dimension))
centres /= np.linalg.norm(centres, axis=1, keepdims=True)
spreads = rng.uniform(0.04, 0.065, voices)
rows = []
for _ in range(spans):
    if rng.uniform() < 0.1:
        rows.append(rng.standard_normal(dimension))
    else:
        v = rng.integers(voices)
        rows.append(centres[v] + spreads[v] * rng.standard_normal(dimension))
np.array(rows, dtype=np.float32).tofile(path)
