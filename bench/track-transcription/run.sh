#!/usr/bin/env bash
# Two minutes (or the seconds given) of a made-up voice with a pause every 20 to 25 s through the holder's track
# transcription on the full-size models with random weights (the ones bench/asr-rtf and bench/aligner-rtf make,
# made here too when missing): passages, decode and alignment times and the real-time factor, beside PyTorch's
# passes of those two benchmarks on the track's first 30 s, scaled to the seconds of audio that our run decoded
# and aligned. BENCH_REFERENCE=none leaves PyTorch out (its decoding takes seconds a token on a CPU build).
# Usage: bench/run track-transcription [threads] [tokens per 30 s] [seconds]   (default: every processor, 100, 120)
set -euo pipefail
program=$1
threads=${2:-$(nproc)}
tokens=${3:-100}
seconds=${4:-120}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
require_torch track-transcription
for kind in asr aligner; do
  model="$root/build/bench/$kind-rtf-model"
  [ -f "$model/.complete" ] || echo "track-transcription: making the full-size $kind model with random weights (once)"
  make_once "$model" /usr/bin/python3 -B "$root/bench/$kind-rtf/make_model.py" "$model" "$root/third_party/qwen3-tokenizer"
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 - "$work" "$seconds" <<'PY'
import sys
import numpy as np
seconds = int(sys.argv[2])
t = np.arange(seconds * 16000) / 16000.0
rng = np.random.default_rng(104)
voice = sum(0.15 * np.sin(2 * np.pi * f * t + p) for f, p in [(175, 0.3), (350, 1.1), (1000, 1.7), (2500, 0.5)])
syllables = 0.5 + 0.5 * np.sin(2 * np.pi * 4.0 * t) * np.sin(2 * np.pi * 0.3 * t)
signal = voice * syllables
# The same five pauses in every two minutes.
for pause in [start + p for start in range(0, seconds, 120) for p in (22.0, 44.5, 68.0, 91.0, 113.0)]:
    signal[int(pause * 16000):int((pause + 0.8) * 16000)] = 0
(signal + 0.002 * rng.standard_normal(t.shape)).astype(np.float32).tofile(sys.argv[1] + "/track.f32")
(signal[:30 * 16000] + 0.002 * rng.standard_normal(30 * 16000)).astype(np.float32).tofile(sys.argv[1] + "/first.f32")
words = ("so the plan for this quarter is to move the build servers over to the new cluster first and then "
         "look at what the test runs cost us each week because the numbers we saw last month were far higher "
         "than anyone expected and nobody could say why it happened so Maria will write up the steps and "
         "share them by Friday and we will meet again next Tuesday to decide which of the two options we "
         "should take here").split()
open(sys.argv[1] + "/script.txt", "w").write(" ".join(words))
PY
ours=$(run_plain "$program" "$root/build/bench/asr-rtf-model" "$root/build/bench/aligner-rtf-model" "$work/track.f32" \
  "$work/script.txt" "$threads" "$tokens" "$work/ids.i32")
echo "$ours"
[ "${BENCH_REFERENCE:-}" = none ] && exit 0
asr=$(run_plain OMP_NUM_THREADS="$threads" /usr/bin/python3 -B "$root/bench/asr-rtf/torch_reference.py" \
  "$root/build/bench/asr-rtf-model" "$work/first.f32" "$threads" "$tokens")
echo "$asr"
aligner=$(run_plain OMP_NUM_THREADS="$threads" /usr/bin/python3 -B "$root/bench/aligner-rtf/torch_reference.py" \
  "$root/build/bench/aligner-rtf-model" "$work/first.f32" "$work/ids.i32" "$threads")
echo "$aligner"
ours_decode=$(field "$ours" ours decode)
ours_alignment=$(field "$ours" ours alignment)
ours_total=$(field "$ours" ours total)
scale_decode=$(field "$ours" scale decode)
scale_alignment=$(field "$ours" scale alignment)
asr_total=$(field "$asr" reference total)
aligner_total=$(field "$aligner" reference total)
load=$(cut -d' ' -f1-3 /proc/loadavg)
awk -v load="$load" -v od="$ours_decode" -v oa="$ours_alignment" -v ot="$ours_total" -v sd="$scale_decode" -v sa="$scale_alignment" \
  -v rd="$asr_total" -v ra="$aligner_total" -v s="$seconds" 'BEGIN {
    d = rd * sd; a = ra * sa
    printf "reference scaled: decode %.3f s alignment %.3f s total %.3f s\n", d, a, d + a
    printf "result track-transcription-decode: ours %.3f s reference %.3f s ratio %.3f (load %s)\n", od, d, od / d, load
    printf "result track-transcription-alignment: ours %.3f s reference %.3f s ratio %.3f (load %s)\n", oa, a, oa / a, load
    printf "result track-transcription-rtf: ours %.4f rtf reference %.4f rtf ratio %.3f (load %s)\n", ot / s, (d + a) / s, ot / (d + a), load
  }'
