#!/usr/bin/env bash
# Our voice-activity network beside onnxruntime (npm onnxruntime-node, run by node) on the same model file,
# both on one thread, in blocks per second.
# Usage: bench/run vad [blocks]   (default 3000 blocks, 192 s of audio)
set -euo pipefail
program=$1
blocks=${2:-3000}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
model="$root/third_party/silero-vad/silero_vad_v6.onnx"
[ -f "$model" ] || "$root/scripts/fetch-silero-vad"

# onnxruntime is only the yardstick, never part of the product: its two packages are unpacked once into the
# bench build folder, each checked against its pinned SHA-256, without running their install scripts (the
# package carries its Linux library).
runtime="$root/build/bench/onnxruntime-node-1.20.1"
packages=(
  "onnxruntime-common@1.20.1 onnxruntime-common-1.20.1.tgz 57773ec29c9087ce3441eb9cdd999dfaad3138b1f579930fc8d8198de05e7244"
  "onnxruntime-node@1.20.1 onnxruntime-node-1.20.1.tgz 0d8e3928e14fd4e2bdcf4feabbd5db689ba980ccabb9c806f43a303cdc13c5a5"
)
if [ ! -f "$runtime/ready" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -p "$work/node_modules"
  for entry in "${packages[@]}"; do
    read -r spec tarball sha <<< "$entry"
    (cd "$work" && npm pack --silent "$spec" >/dev/null)
    if ! echo "$sha  $work/$tarball" | sha256sum --check --status; then
      echo "bench vad: $tarball does not have the pinned SHA-256; refusing it" >&2
      exit 1
    fi
    name=${spec%@*}
    mkdir -p "$work/node_modules/$name"
    tar -xzf "$work/$tarball" -C "$work/node_modules/$name" --strip-components=1
  done
  rm -rf "$runtime"
  mkdir -p "$(dirname "$runtime")"
  mv "$work/node_modules" "$runtime"
  touch "$runtime/ready"
fi

ours=$(OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 "$program" "$model" "$blocks")
reference=$(NODE_PATH="$runtime" OMP_NUM_THREADS=1 node "$here/reference.js" "$model" "$blocks")
echo "$ours"
echo "$reference"
o=$(echo "$ours" | awk '{ print $2 }')
r=$(echo "$reference" | awk '{ print $2 }')
awk -v o="$o" -v r="$r" 'BEGIN { printf "result vad: ours %.1f blocks/s reference %.1f blocks/s ratio %.3f\n", o, r, o / r }'
