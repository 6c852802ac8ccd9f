#!/usr/bin/env bash
# The speech model's pass over a 30 s passage (encoder, prefill, 100 greedy tokens) on 2 threads and on every
# processor, ours beside PyTorch in float32 on the same weights. The full-size model with random weights is
# made once into build/bench/asr-rtf-model.
# Usage: bench/run asr-rtf [tokens]   (default 100)
set -euo pipefail
program=$1
tokens=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
model="$root/build/bench/asr-rtf-model"
if ! /usr/bin/python3 -c "import torch" 2>/dev/null; then
  echo "asr-rtf: PyTorch is missing; install Debian's python3-torch" >&2
  exit 1
fi
if [ ! -f "$model/.complete" ]; then
  rm -rf "$model"
  echo "asr-rtf: making the 0.6B model with random weights (once)"
  /usr/bin/python3 -B "$here/make_model.py" "$model" "$root/third_party/qwen3-tokenizer"
  touch "$model/.complete"
fi
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
/usr/bin/python3 - "$samples" <<'PY'
import sys
import numpy as np
t = np.arange(30 * 16000) / 16000.0
rng = np.random.default_rng(30)
voice = sum(0.15 * np.sin(2 * np.pi * f * t + p) for f, p in [(180, 0.1), (360, 0.7), (900, 1.9), (2400, 0.4)])
syllables = 0.5 + 0.5 * np.sin(2 * np.pi * 4.0 * t) * np.sin(2 * np.pi * 0.3 * t)
(voice * syllables + 0.02 * rng.standard_normal(t.shape)).astype(np.float32).tofile(sys.argv[1])
PY
all=$(nproc)
for threads in 2 "$all"; do
  ours=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$program" "$model" "$samples" "$threads" "$tokens")
  reference=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS="$threads" \
    /usr/bin/python3 -B "$here/torch_reference.py" "$model" "$samples" "$threads" "$tokens")
  echo "$ours"
  echo "$reference"
  ours_tokens=$(echo "$ours" | awk '/^tokens/ { $1 = ""; print }')
  reference_tokens=$(echo "$reference" | awk '/^tokens/ { $1 = ""; print }')
  if [ "$ours_tokens" = "$reference_tokens" ]; then
    echo "first 10 tokens agree:$ours_tokens"
  else
    echo "first 10 tokens differ: ours$ours_tokens reference$reference_tokens"
  fi
  ours_total=$(echo "$ours" | awk '/^ours/ { for (i = 1; i < NF; i++) if ($i == "total") print $(i + 1) }')
  reference_total=$(echo "$reference" | awk '/^reference/ { for (i = 1; i < NF; i++) if ($i == "total") print $(i + 1) }')
  awk -v n="asr-rtf-$threads-threads" -v o="$ours_total" -v r="$reference_total" \
    'BEGIN { printf "result %s: ours %.4f rtf reference %.4f rtf ratio %.3f\n", n, o / 30, r / 30, o / r }'
done
