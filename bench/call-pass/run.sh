#!/usr/bin/env bash
# The final pass of a generated call, stage by stage, beside the echo reference (libspeexdsp's MDF) and the
# playback reference (ffmpeg) on the same tracks; see main.cpp. Each length in turn.
# Usage: bench/run call-pass [minutes, comma-separated] [threads] [tokens per 30 s]
#        (default 10 minutes, 4 threads, 100 tokens; "10,60" runs both lengths of the call)
#
# The models are tiny ones in the real file formats with random weights, made by the tests' own generators
# (numpy) once into build/bench: the published models cannot be fetched here. The model stages' figures are
# therefore those of the pass's own work around tiny networks, not of full-size models; the output says so.
set -euo pipefail
program=$1
lengths=${2:-10}
threads=${3:-4}
tokens=${4:-100}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
. "$here/../common/reference.sh"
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
# Where a user who set nothing has them.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
models="$home/Corvanel/Models"
mkdir -p "$models/models/mlx-community" "$models/pyannote-segmentation"
ln -s "$made/speech/community" "$models/models/mlx-community/Qwen3-ASR-0.6B-8bit"
ln -s "$made/aligner/community" "$models/models/mlx-community/Qwen3-ForcedAligner-0.6B-8bit"
ln -s "$made/segmentation/tiny.onnx" "$models/pyannote-segmentation/pyannote_segmentation.onnx"
ln -s "$made/embedder/pooling" "$home/Corvanel/$(cd "$root" && grep -o 'modelFolderName = "[^"]*"' \
  CorvanelKit/Diarization/VoiceEmbedder.h | cut -d'"' -f2)"
for length in ${lengths//,/ }; do
  run_plain "$program" "$length" "$home" \
    "tiny generated models in the real file formats (random weights; the published models cannot be fetched here)" \
    "$threads" "$tokens"
done
