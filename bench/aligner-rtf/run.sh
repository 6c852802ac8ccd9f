#!/usr/bin/env bash
# The forced aligner's pass over a 30 s passage of 80 words (encoder, one decoder pass, class head) on 2
# threads and on every processor, ours beside PyTorch in float32 on the same weights and input ids. The
# full-size aligner with random weights is made once into build/bench/aligner-rtf-model.
# Usage: bench/run aligner-rtf
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
model="$root/build/bench/aligner-rtf-model"
if ! /usr/bin/python3 -c "import torch" 2>/dev/null; then
  echo "aligner-rtf: PyTorch is missing; install Debian's python3-torch" >&2
  exit 1
fi
if [ ! -f "$model/.complete" ]; then
  rm -rf "$model"
  echo "aligner-rtf: making the 0.6B aligner with random weights (once)"
  /usr/bin/python3 -B "$here/make_model.py" "$model" "$root/third_party/qwen3-tokenizer"
  touch "$model/.complete"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
t = np.arange(30 * 16000) / 16000.0
rng = np.random.default_rng(31)
voice = sum(0.15 * np.sin(2 * np.pi * f * t + p) for f, p in [(170, 0.2), (340, 0.9), (1100, 1.5), (2600, 0.3)])
syllables = 0.5 + 0.5 * np.sin(2 * np.pi * 4.0 * t) * np.sin(2 * np.pi * 0.25 * t)
(voice * syllables + 0.02 * rng.standard_normal(t.shape)).astype(np.float32).tofile(sys.argv[1] + "/samples.f32")
words = ("so the plan for this quarter is to move the build servers over to the new cluster first and then "
         "look at what the test runs cost us each week because the numbers we saw last month were far higher "
         "than anyone expected and nobody could say why it happened so Maria will write up the steps and "
         "share them by Friday and we will meet again next Tuesday to decide which of the two options we "
         "should take here").split()
assert len(words) == 80, len(words)
open(sys.argv[1] + "/text.txt", "w").write(" ".join(words[:40]) + ", " + " ".join(words[40:]) + ".")
PY
all=$(nproc)
for threads in 2 "$all"; do
  ours=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$program" "$model" "$work/samples.f32" "$work/text.txt" \
    "$threads" "$work/ids.i32")
  reference=$(env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE OMP_NUM_THREADS="$threads" \
    /usr/bin/python3 -B "$here/torch_reference.py" "$model" "$work/samples.f32" "$work/ids.i32" "$threads")
  echo "$ours"
  echo "$reference"
  ours_classes=$(echo "$ours" | awk '/^classes/ { $1 = ""; print }')
  reference_classes=$(echo "$reference" | awk '/^classes/ { $1 = ""; print }')
  if [ "$ours_classes" = "$reference_classes" ]; then
    echo "first 10 classes agree:$ours_classes"
  else
    echo "first 10 classes differ: ours$ours_classes reference$reference_classes"
  fi
  ours_total=$(echo "$ours" | awk '/^ours/ { for (i = 1; i < NF; i++) if ($i == "total") print $(i + 1) }')
  reference_total=$(echo "$reference" | awk '/^reference/ { for (i = 1; i < NF; i++) if ($i == "total") print $(i + 1) }')
  awk -v n="aligner-rtf-$threads-threads" -v o="$ours_total" -v r="$reference_total" \
    'BEGIN { printf "result %s: ours %.4f rtf reference %.4f rtf ratio %.3f\n", n, o / 30, r / 30, o / r }'
done
