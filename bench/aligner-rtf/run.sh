#!/usr/bin/env bash
# The forced aligner's pass over a 30 s passage of 80 words (encoder, one decoder pass, class head) on 2
# threads and on every processor, ours beside PyTorch in float32 on the same weights and input ids. The
# full-size aligner with random weights is made once into build/bench/aligner-rtf-model.
# Usage: bench/run aligner-rtf   (BENCH_THREADS="2 4" picks the thread counts)
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
model="$root/build/bench/aligner-rtf-model"
require_torch aligner-rtf
[ -f "$model/.complete" ] || echo "aligner-rtf: making the 0.6B aligner with random weights (once)"
make_once "$model" /usr/bin/python3 -B "$here/make_model.py" "$model" "$root/third_party/qwen3-tokenizer"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
voice_samples "$work/samples.f32" 30 31 0.25 170:0.2 340:0.9 1100:1.5 2600:0.3
/usr/bin/python3 - "$work/text.txt" <<'PY'
import sys
words = ("so the plan for this quarter is to move the build servers over to the new cluster first and then "
         "look at what the test runs cost us each week because the numbers we saw last month were far higher "
         "than anyone expected and nobody could say why it happened so Maria will write up the steps and "
         "share them by Friday and we will meet again next Tuesday to decide which of the two options we "
         "should take here").split()
assert len(words) == 80, len(words)
open(sys.argv[1], "w").write(" ".join(words[:40]) + ", " + " ".join(words[40:]) + ".")
PY
for threads in $(bench_threads); do
  ours=$(run_plain "$program" "$model" "$work/samples.f32" "$work/text.txt" "$threads" "$work/ids.i32")
  reference=$(run_plain OMP_NUM_THREADS="$threads" \
    /usr/bin/python3 -B "$here/torch_reference.py" "$model" "$work/samples.f32" "$work/ids.i32" "$threads")
  echo "$ours"
  echo "$reference"
  agree classes "$ours" "$reference"
  result "aligner-rtf-$threads-threads" "$(field "$ours" ours total)" "$(field "$reference" reference total)" 30
done
