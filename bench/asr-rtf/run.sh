#!/usr/bin/env bash
# The speech model's pass over a 30 s passage (encoder, prefill, 100 greedy tokens) on 2 threads and on every
# processor, ours beside PyTorch in float32 on the same weights. The full-size model with random weights is
# made once into build/bench/asr-rtf-model. Each stage is set beside PyTorch's, and our program prints each
# stage's share of the machine's limits (its "roofline" line).
# Usage: bench/run asr-rtf [tokens]   (default 100; BENCH_THREADS="2 4" picks the thread counts)
set -euo pipefail
program=$1
tokens=${2:-100}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
model="$root/build/bench/asr-rtf-model"
require_torch asr-rtf
[ -f "$model/.complete" ] || echo "asr-rtf: making the 0.6B model with random weights (once)"
make_once "$model" /usr/bin/python3 -B "$here/make_model.py" "$model" "$root/third_party/qwen3-tokenizer"
samples=$(mktemp)
trap 'rm -f "$samples"' EXIT
voice_samples "$samples" 30 30 0.3 180:0.1 360:0.7 900:1.9 2400:0.4
for threads in $(bench_threads); do
  ours=$(run_plain "$program" "$model" "$samples" "$threads" "$tokens")
  reference=$(run_plain OMP_NUM_THREADS="$threads" \
    /usr/bin/python3 -B "$here/torch_reference.py" "$model" "$samples" "$threads" "$tokens")
  echo "$ours"
  echo "$reference"
  agree tokens "$ours" "$reference"
  for stage in encoder prefill decode; do
    result "asr-rtf-$threads-threads-$stage" "$(field "$ours" ours "$stage")" "$(field "$reference" reference "$stage")"
  done
  result "asr-rtf-$threads-threads" "$(field "$ours" ours total)" "$(field "$reference" reference total)" 30
done
