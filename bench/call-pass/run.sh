#!/usr/bin/env bash
# The final pass of a generated call, stage by stage, beside a reference for each stage on the same audio; see
# main.cpp. Each length in turn.
# Usage: bench/run call-pass [minutes, comma-separated] [threads] [tokens per 30 s]
#        (default 10 minutes, 4 threads, 100 tokens; "10,60" runs both lengths of the call)
#
# The models are the full-size ones with random weights that bench/asr-rtf, bench/aligner-rtf,
# bench/diarization and bench/embedder make (made here too when missing), under the folders where a user who
# set nothing has them. Beside the pass: libspeexdsp's MDF canceller for reading and echo, ffmpeg's mix and
# AAC for the playback (both in main.cpp), and PyTorch in float32 for the model stages, as
# bench/track-transcription and bench/diarization run it: the speech model's decode and the aligner on the
# system track's first 30 s, scaled to the seconds of audio each transcription stage handed to them, and the
# segmentation of every 10-s window of the system track with embeddings of the lengths our speaker stage
# embedded. BENCH_EMBED_LIMIT=n lets PyTorch embed only n of them, scaled by length (bench/diarization's).
#
# BENCH_MODELS=tiny runs the tests' tiny generated models instead (quick, and no PyTorch reference).
set -euo pipefail
program=$1
lengths=${2:-10}
threads=${3:-4}
tokens=${4:-100}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
kind=${BENCH_MODELS:-full}
if [ "$kind" = tiny ]; then
  fixtures="$root/CorvanelKit/Tests/Fixtures"
  made="$root/build/bench/call-pass-tiny-models"
  make_tiny() {
    mkdir -p "$made"
    /usr/bin/python3 -B "$fixtures/Speech/qwen_tiny_model.py" "$made/speech" >/dev/null
    /usr/bin/python3 -B "$fixtures/Speech/qwen_tiny_aligner.py" "$made/aligner" >/dev/null
    /usr/bin/python3 -B "$fixtures/Diarization/segmentation_models.py" "$made/segmentation" >/dev/null
    /usr/bin/python3 -B "$fixtures/Diarization/redimnet_tiny.py" "$made/embedder" >/dev/null
  }
  [ -f "$made/.complete" ] || echo "call-pass: making the tiny models with random weights (once)"
  make_once "$made" make_tiny
  speech="$made/speech/community" aligner="$made/aligner/community"
  segmentation="$made/segmentation/tiny.onnx" embedder="$made/embedder/pooling"
  description="tiny generated models in the real file formats (random weights)"
else
  require_torch call-pass
  built="$root/build/bench"
  for model in asr aligner; do
    [ -f "$built/$model-rtf-model/.complete" ] ||
      echo "call-pass: making the full-size $model model with random weights (once)"
    make_once "$built/$model-rtf-model" /usr/bin/python3 -B "$root/bench/$model-rtf/make_model.py" \
      "$built/$model-rtf-model" "$root/third_party/qwen3-tokenizer"
  done
  make_once "$built/segmentation-model" /usr/bin/python3 -B "$root/bench/diarization/make_model.py" \
    "$built/segmentation-model"
  make_once "$built/embedder-model" /usr/bin/python3 -B "$root/bench/embedder/make_model.py" "$built/embedder-model"
  speech="$built/asr-rtf-model" aligner="$built/aligner-rtf-model"
  segmentation="$built/segmentation-model/pyannote_segmentation.onnx" embedder="$built/embedder-model"
  description="full-size models with random weights (0.6B speech model and aligner, segmentation, ReDimNet-B3)"
fi
# Where a user who set nothing has them.
home=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$home" "$work"' EXIT
models="$home/Corvanel/Models"
mkdir -p "$models/models/mlx-community" "$models/pyannote-segmentation" "$models/silero-vad"
"$root/scripts/fetch-silero-vad" >/dev/null
ln -s "$root/third_party/silero-vad/silero_vad_v6.onnx" "$models/silero-vad/silero_vad.onnx"
ln -s "$speech" "$models/models/mlx-community/Qwen3-ASR-0.6B-8bit"
ln -s "$aligner" "$models/models/mlx-community/Qwen3-ForcedAligner-0.6B-8bit"
ln -s "$segmentation" "$models/pyannote-segmentation/pyannote_segmentation.onnx"
ln -s "$embedder" "$home/Corvanel/$(cd "$root" && grep -o 'modelFolderName = "[^"]*"' \
  CorvanelKit/Diarization/VoiceEmbedder.h | cut -d'"' -f2)"

for length in ${lengths//,/ }; do
  rm -rf "${work:?}"/*
  ours=$(BENCH_WORK="$work" run_plain "$program" "$length" "$home" "$description" "$threads" "$tokens")
  echo "$ours" | grep -v '^stage \|^reference speex'
  tag="call-pass-${length}min"
  wall() { echo "$ours" | awk -v s="$1" '$1 == "stage" && $2 == s { print $4 }'; }
  scale() { echo "$ours" | awk -v s="$1" -v k="$2" '$1 == "stage" && $2 == s { for (i = 3; i < NF; i++) if ($i == k) print $(i + 1) }'; }
  speex=$(field "$ours" reference speex)
  ffmpeg=$(field "$ours" reference ffmpeg)
  total=$(echo "$ours" | awk '$1 == "ours" && $2 == "total" { print $3 }' | tr -d 's,')
  if [ "$kind" = tiny ]; then
    echo "reference: none for the model stages with tiny models"
    continue
  fi
  asr=$(OMP_NUM_THREADS="$threads" run_plain /usr/bin/python3 -B "$root/bench/asr-rtf/torch_reference.py" \
    "$speech" "$work/first.f32" "$threads" "$tokens")
  echo "$asr" | grep '^reference'
  alignment=$(OMP_NUM_THREADS="$threads" run_plain /usr/bin/python3 -B "$root/bench/aligner-rtf/torch_reference.py" \
    "$aligner" "$work/first.f32" "$work/ids.i32" "$threads")
  echo "$alignment" | grep '^reference'
  # The diarizer's reference reads the system track at 16 kHz, as the speaker stage diarizes it.
  diarization=$(OMP_NUM_THREADS="$threads" run_plain /usr/bin/python3 -B "$root/bench/diarization/torch_reference.py" \
    "$segmentation" "$embedder" "$work/system.f32" "$threads" "$work/plan" "${BENCH_EMBED_LIMIT:-0}")
  echo "$diarization" | grep '^reference'
  decode30=$(field "$asr" reference total)
  align30=$(field "$alignment" reference total)
  speakers=$(field "$diarization" reference diarization)
  for stage in transcribing-system transcribing-microphone; do
    reference=$(awk -v d="$decode30" -v a="$align30" -v sd="$(scale "$stage" decode)" -v sa="$(scale "$stage" alignment)" \
      'BEGIN { printf "%.4f", d * sd + a * sa }')
    result "$tag-$stage" "$(wall "$stage")" "$reference"
    eval "ref_${stage//-/_}=$reference"
  done
  result "$tag-identifying-speakers" "$(wall identifying-speakers)" "$speakers"
  # Preparing the models (already loaded before the pass) has no reference; it is counted on our side.
  reference_total=$(awk -v a="$speex" -v b="$ref_transcribing_system" -v c="$ref_transcribing_microphone" \
    -v d="$speakers" -v e="$ffmpeg" 'BEGIN { printf "%.4f", a + b + c + d + e }')
  result "$tag-total" "$total" "$reference_total" "$((length * 60))"
done
