#!/usr/bin/env bash
# Our quantized products beside numpy's float32 products on the same dequantized weights and thread count.
# Usage: bench/run inference-kernels [threads]   (default: every processor)
set -euo pipefail
program=$1
threads=${2:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT

/usr/bin/python3 -B "$here/make_weights.py" "$folder"
# Pinned core types slow a current OpenBLAS down; both sides run without them.
ours=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$program" "$folder" "$threads")
reference=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OPENBLAS_NUM_THREADS="$threads" OMP_NUM_THREADS="$threads" \
  /usr/bin/python3 -B "$here/numpy_kernels.py" "$folder")
echo "threads: $threads"
echo "$ours"
echo "$reference"
while read -r _ name value; do
  ref=$(echo "$reference" | awk -v n="$name" '$2 == n { print $3 }')
  awk -v n="$name" -v o="$value" -v r="$ref" \
    'BEGIN { printf "result %s: ours %.4f ms reference %.4f ms ratio %.3f\n", n, o, r, o / r }'
done <<< "$ours"
