#!/usr/bin/env bash
# Our quantized products beside numpy's float32 products on the same dequantized weights and thread count.
# The two sides take turns case by case over several rounds (BENCH_ROUNDS, default 5); each side's figure for a
# case is the median of its rounds' medians, and the "rounds" lines give every round's.
# Usage: bench/run inference-kernels [threads]   (default: every processor)
set -euo pipefail
program=$1
threads=${2:-$(nproc)}
rounds=${BENCH_ROUNDS:-5}
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

/usr/bin/python3 -B "$here/make_weights.py" "$folder"
echo "threads: $threads"
# Pinned core types slow a current OpenBLAS down; both sides run without them.
env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE /usr/bin/python3 -B "$here/take_turns.py" "$rounds" \
  "$program" "$folder" "$threads" serve -- \
  env OPENBLAS_NUM_THREADS="$threads" OMP_NUM_THREADS="$threads" /usr/bin/python3 -B "$here/numpy_kernels.py" "$folder" serve
