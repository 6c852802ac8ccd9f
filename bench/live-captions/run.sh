#!/usr/bin/env bash
# Live captions of a two-minute espeak-ng call replayed in real time on both tracks into the product's live
# caption road (see main.cpp): the road's own busy share, most speech waiting and final-line lag, beside the
# PyTorch real-time factor of bench/asr-rtf's pass (encoder, prefill, then greedy tokens at the same pace) over
# the same audio, every 30 s of both tracks, on the same weights and threads.
# Usage: bench/run live-captions [threads] [tokens per 30 s] [seconds]   (default 2 threads, 100 tokens, 120 s)
#
# The full-size speech model with random weights is bench/asr-rtf's (made here too when missing).
# BENCH_REFERENCE_PASSAGES=n times PyTorch on the first n 30-s passages only (a busy machine), scaled to all.
# BENCH_MODELS=tiny runs the tests' tiny generated speech model instead (quick, and no PyTorch reference).
set -euo pipefail
program=$1
threads=${2:-2}
tokens=${3:-100}
seconds=${4:-120}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
kind=${BENCH_MODELS:-full}
if [ "$kind" = tiny ]; then
  made="$root/build/bench/live-captions-tiny-model"
  [ -f "$made/.complete" ] || echo "live-captions: making the tiny speech model with random weights (once)"
  make_once "$made" /usr/bin/python3 -B "$root/CorvanelKit/Tests/Fixtures/Speech/qwen_tiny_model.py" "$made"
  speech="$made/community"
  description="the tests' tiny generated speech model in the real file format (random weights)"
else
  require_torch live-captions
  speech="$root/build/bench/asr-rtf-model"
  [ -f "$speech/.complete" ] || echo "live-captions: making the 0.6B model with random weights (once)"
  make_once "$speech" /usr/bin/python3 -B "$root/bench/asr-rtf/make_model.py" "$speech" \
    "$root/third_party/qwen3-tokenizer"
  description="full-size 0.6B speech model with random weights"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The road's own lines go to its log file; on standard error they would only repeat it.
ours=$(run_plain "$program" "$speech" "$root/third_party/silero-vad/silero_vad_v6.onnx" "$description" \
  "$threads" "$tokens" "$work" "$seconds" 2>/dev/null)
echo "$ours" | grep -v '^ours busy'
busy=$(field "$ours" ours busy)
waiting=$(field "$ours" ours waiting)
median=$(field "$ours" ours final-median)
p95=$(field "$ours" ours final-p95)
decoding=$(field "$ours" ours decoding)
load=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "$kind" = tiny ]; then
  echo "reference: none with the tiny model"
else
  # bench/asr-rtf's pass over every 30 s of both tracks, taken in turns; the real-time factor over all of it.
  # BENCH_REFERENCE_PASSAGES=n runs only the first n of them, their seconds scaled to all.
  /usr/bin/python3 - "$work" <<'PY'
import sys
import numpy as np
work = sys.argv[1]
step = 30 * 16000
cut = {}
for track in ("system", "microphone"):
    samples = np.fromfile("%s/%s.f32" % (work, track), dtype=np.float32)
    cut[track] = [samples[at:at + step] for at in range(0, len(samples), step) if len(samples) - at >= 16000]
count = 0
for i in range(max(len(p) for p in cut.values())):
    for track in ("system", "microphone"):
        if i < len(cut[track]):
            cut[track][i].tofile("%s/passage-%02d-%s-%d.f32" % (work, count, track, i + 1))
            count += 1
PY
  all=$(ls "$work"/passage-*.f32 | wc -l)
  limit=${BENCH_REFERENCE_PASSAGES:-$all}
  measured=0
  reference_total=0
  for passage in $(ls "$work"/passage-*.f32 | head -n "$limit"); do
    reference=$(OMP_NUM_THREADS="$threads" run_plain /usr/bin/python3 -B "$root/bench/asr-rtf/torch_reference.py" \
      "$speech" "$passage" "$threads" "$tokens")
    name=$(basename "$passage" .f32 | cut -d- -f3-)
    echo "$reference" | grep '^reference' | sed "s/^reference/reference $name:/"
    reference_total=$(awk -v a="$reference_total" -v b="$(field "$reference" reference total)" \
      'BEGIN { printf "%.4f", a + b }')
    measured=$((measured + 1))
  done
  if [ "$measured" -lt "$all" ]; then
    echo "reference: $measured of $all passages measured, $reference_total s, scaled to all"
    reference_total=$(awk -v t="$reference_total" -v m="$measured" -v a="$all" 'BEGIN { printf "%.4f", t * a / m }')
  fi
  # Both tracks share the one model: PyTorch's seconds for both per second of the call is the busy share
  # that its pass would have had.
  rtf=$(awk -v t="$reference_total" -v s="$seconds" 'BEGIN { printf "%.4f", t / (2 * s) }')
  share=$(awk -v t="$reference_total" -v s="$seconds" 'BEGIN { printf "%.4f", t / s }')
  echo "reference: PyTorch float32, $threads threads, $tokens tokens per 30 s: $reference_total s for 2 × $seconds s" \
    "of audio, real-time factor $rtf per track, $share per second of the call"
  awk -v o="$busy" -v r="$share" -v f="$rtf" -v n="$threads" -v load="$load" 'BEGIN {
    printf "result live-captions-%s-threads-busy: ours %.2f busy share reference %.4f (PyTorch rtf %.4f on both tracks) ratio %.3f (load %s)\n",
      n, o, r, f, (r > 0 ? o / r : 0), load }'
  awk -v o="$decoding" -v r="$share" -v n="$threads" -v load="$load" 'BEGIN {
    printf "result live-captions-%s-threads-decoding: ours %.4f s reference %.4f s of decoding per second of the call ratio %.3f (load %s)\n",
      n, o, r, (r > 0 ? o / r : 0), load }'
fi
echo "result live-captions-$threads-threads-waiting: ours $waiting s of speech waiting at most (load $load)"
echo "result live-captions-$threads-threads-final-lag: ours $median s median, $p95 s p95 after a pause (load $load)"
