# SciPy's average linkage cut at 0.5 on the same vectors, timed with and without the cosine distances;
# compares its partition with ours (each span's cluster named by its first span).
# Usage: reference.py <vectors.f32> <dimension> <our labels> [runs]
import sys
import time

import numpy as np
from scipy.cluster.hierarchy import fcluster, linkage
from scipy.spatial.distance import pdist

path, dimension, ours_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
runs = int(sys.argv[4]) if len(sys.argv) > 4 else 3
x = np.fromfile(path, dtype=np.float32).reshape(-1, dimension).astype(np.float64)

totals, linkages = [], []
for _ in range(runs):
    start = time.perf_counter()
    distances = pdist(x, metric="cosine")
    measured = time.perf_counter()
    labels = fcluster(linkage(distances, method="average"), t=0.5, criterion="distance")
    done = time.perf_counter()
    totals.append(done - start)
    linkages.append(done - measured)

first = {}
theirs = np.array([first.setdefault(label, i) for i, label in enumerate(labels)])
ours = np.loadtxt(ours_path, dtype=np.int64)
verdict = "equal" if np.array_equal(ours, theirs) else "differ (%d spans)" % int((ours != theirs).sum())
print("reference total %.4f linkage %.4f clusters %d" % (np.median(totals), np.median(linkages), len(first)))
print("partitions %s" % verdict)
