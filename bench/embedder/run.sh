#!/usr/bin/env bash
# The voice embedder over a 10 s piece on the full-size B3 network with random weights, on 2 threads and on
# every processor, ours beside PyTorch in float32 on the same weights; the two embeddings are compared.
# The model is made once into build/bench/embedder-model.
# Usage: bench/run embedder [runs]   (default 2; BENCH_THREADS="2 4" picks the thread counts)
set -euo pipefail
program=$1
runs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
model="$root/build/bench/embedder-model"
require_torch embedder
make_once "$model" /usr/bin/python3 -B "$here/make_model.py" "$model"
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
voice_samples "$samples" 10 10 0.3 140:0.3 280:1.1 700:2.0 2100:0.5
for threads in $(bench_threads); do
  ours=$("$program" "$model" "$samples" "$threads" "$runs")
  reference=$(OMP_NUM_THREADS="$threads" /usr/bin/python3 -B "$here/torch_reference.py" "$model" "$samples" "$threads" "$runs")
  echo "$ours" | grep -v '^embedding'
  echo "$reference" | grep -v '^embedding'
  /usr/bin/python3 - "$(echo "$ours" | grep '^embedding')" "$(echo "$reference" | grep '^embedding')" <<'PY'
import sys
import numpy as np
a = np.array(sys.argv[1].split()[1:], dtype=np.float64)
b = np.array(sys.argv[2].split()[1:], dtype=np.float64)
print("embeddings: cosine distance %.2e, largest difference %.2e" % (1 - a @ b, np.abs(a - b).max()))
PY
  result "embedder-10s-$threads-threads" "$(field "$ours" ours total)" "$(field "$reference" reference total)"
done
