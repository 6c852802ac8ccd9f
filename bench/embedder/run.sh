#!/usr/bin/env bash
# The voice embedder over a 10 s piece on the full-size B3 network with random weights, on 2 threads and on
# every processor, ours beside PyTorch in float32 on the same weights; the two embeddings are compared.
# The model is made once into build/bench/embedder-model.
# Usage: bench/run embedder [runs]   (default 2)
set -euo pipefail
program=$1
runs=${2:-2}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
model="$root/build/bench/embedder-model"
if ! /usr/bin/python3 -c "import torch" 2>/dev/null; then
  echo "embedder: PyTorch is missing; install Debian's python3-torch" >&2
  exit 1
fi
if [ ! -f "$model/.complete" ]; then
  rm -rf "$model"
  /usr/bin/python3 -B "$here/make_model.py" "$model"
  touch "$model/.complete"
fi
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
/usr/bin/python3 - "$samples" <<'PY'
import sys
import numpy as np
t = np.arange(10 * 16000) / 16000.0
rng = np.random.default_rng(10)
voice = sum(0.15 * np.sin(2 * np.pi * f * t + p) for f, p in [(140, 0.3), (280, 1.1), (700, 2.0), (2100, 0.5)])
syllables = 0.5 + 0.5 * np.sin(2 * np.pi * 4.0 * t) * np.sin(2 * np.pi * 0.3 * t)
(voice * syllables + 0.02 * rng.standard_normal(t.shape)).astype(np.float32).tofile(sys.argv[1])
PY
all=$(nproc)
for threads in 2 "$all"; do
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
  ours_total=$(echo "$ours" | awk '/^ours/ { for (i = 1; i < NF; i++) if ($i == "total") print $(i + 1) }')
  reference_total=$(echo "$reference" | awk '/^reference/ { for (i = 1; i < NF; i++) if ($i == "total") print $(i + 1) }')
  awk -v n="embedder-10s-$threads-threads" -v o="$ours_total" -v r="$reference_total" \
    'BEGIN { printf "result %s: ours %.4f s reference %.4f s ratio %.3f\n", n, o, r, o / r }'
done
