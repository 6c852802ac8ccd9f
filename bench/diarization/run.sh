#!/usr/bin/env bash
# The window diarizer over a 10-minute track of two alternating voices: the whole-track diarization, then the
# voice activity over windows a second apart on 2 lanes, on the full-size segmentation network and ReDimNet-B3
# with random weights; beside PyTorch in float32 doing the same model work on the same windows (segmentation of
# every window, embeddings of stretches of the lengths ours embedded). The models are made once into
# build/bench. Usage: bench/run diarization [minutes]   (default 10; BENCH_THREADS="2 4" picks the threads;
# BENCH_EMBED_LIMIT=n lets PyTorch embed only n stretches of each phase, scaled by length, as its embedder
# convolutions are slow in Debian's build; BENCH_BATCHES=compare first diarizes with the clips embedded one at a
# time, and prints its seconds and how far its voiceprints lie from the batches')
set -euo pipefail
program=$1
minutes=${2:-10}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
require_torch diarization
segmentation="$root/build/bench/segmentation-model"
embedder="$root/build/bench/embedder-model"
make_once "$segmentation" /usr/bin/python3 -B "$here/make_model.py" "$segmentation"
make_once "$embedder" /usr/bin/python3 -B "$here/../embedder/make_model.py" "$embedder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
voice_samples "$work/a.f32" "$((minutes * 60))" 1 0.3 140:0.3 280:1.1 700:2.0 2100:0.5
voice_samples "$work/b.f32" "$((minutes * 60))" 2 0.45 210:0.9 420:0.2 1300:1.4 3100:0.7
# Turns of 4 to 12 s, one voice after the other, with short pauses.
/usr/bin/python3 - "$work/a.f32" "$work/b.f32" "$work/track.f32" <<'PY'
import sys
import numpy as np
a, b = (np.fromfile(p, dtype=np.float32) for p in sys.argv[1:3])
rng = np.random.default_rng(5)
track = np.zeros_like(a)
at, voice = 0, 0
while at < track.size:
    turn = int(rng.uniform(4, 12) * 16000)
    track[at:at + turn] = (a, b)[voice][at:at + turn]
    at += turn + int(rng.uniform(0.2, 0.8) * 16000)
    voice = 1 - voice
track.tofile(sys.argv[3])
PY
for threads in $(bench_threads); do
  ours=$(run_plain "$program" "$segmentation/pyannote_segmentation.onnx" "$embedder" "$work/track.f32" "$threads" "$work/plan")
  reference=$(OMP_NUM_THREADS="$threads" run_plain /usr/bin/python3 -B "$here/torch_reference.py" \
    "$segmentation/pyannote_segmentation.onnx" "$embedder" "$work/track.f32" "$threads" "$work/plan" \
    "${BENCH_EMBED_LIMIT:-0}")
  echo "$ours" | grep -v '^logprobs'
  echo "$reference" | grep -v '^logprobs'
  /usr/bin/python3 - "$(echo "$ours" | grep '^logprobs')" "$(echo "$reference" | grep '^logprobs')" <<'PY'
import sys
import numpy as np
a = np.array(sys.argv[1].split()[1:], dtype=np.float64)
b = np.array(sys.argv[2].split()[1:], dtype=np.float64)
print("segmentation log-probabilities of one frame: largest difference %.2e" % np.abs(a - b).max())
PY
  result "diarization-${minutes}min-$threads-threads" "$(field "$ours" ours diarization)" "$(field "$reference" reference diarization)"
  result "voice-activity-2-lanes-${minutes}min-$threads-threads" "$(field "$ours" ours activity)" "$(field "$reference" reference activity)"
done
