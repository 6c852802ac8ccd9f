# Sourced by the run scripts of the benchmarks that time a model against its PyTorch reference.

# The thread counts to measure: BENCH_THREADS if set ("2 4", "8"), else 2 and every processor.
bench_threads() {
  echo "${BENCH_THREADS:-2 $(nproc)}"
}

require_torch() {
  if ! /usr/bin/python3 -c "import torch" 2>/dev/null; then
    echo "$1: PyTorch is missing; install Debian's python3-torch" >&2
    exit 1
  fi
}

# make_once <model folder> <command...>: runs the command that makes the folder unless a finished one is there;
# a run cut short leaves no .complete and is made again from nothing.
make_once() {
  local model=$1
  shift
  if [ ! -f "$model/.complete" ]; then
    rm -rf "$model"
    "$@"
    touch "$model/.complete"
  fi
}

# voice_samples <file> <seconds> <seed> <syllable beat Hz> <frequency:phase>...: a voiced float32 signal at
# 16 kHz, partials swelling at 4 Hz under a slower beat, with a little noise.
voice_samples() {
  /usr/bin/python3 - "$@" <<'PY'
import sys
import numpy as np
path, seconds, seed, beat = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
partials = [tuple(float(v) for v in p.split(":")) for p in sys.argv[5:]]
t = np.arange(int(seconds * 16000)) / 16000.0
rng = np.random.default_rng(seed)
voice = sum(0.15 * np.sin(2 * np.pi * f * t + p) for f, p in partials)
syllables = 0.5 + 0.5 * np.sin(2 * np.pi * 4.0 * t) * np.sin(2 * np.pi * beat * t)
(voice * syllables + 0.02 * rng.standard_normal(t.shape)).astype(np.float32).tofile(path)
PY
}

# Both sides run with OpenBLAS's own choice of kernel and cache sizes, whatever the shell has set.
run_plain() {
  env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE "$@"
}

# field <output> <line tag> <key>: the value after <key> on the line starting with <line tag>.
field() {
  echo "$1" | awk -v tag="$2" -v key="$3" '$1 == tag { for (i = 2; i < NF; i++) if ($i == key) print $(i + 1) }'
}

# agree <what> <ours> <reference>: compares the lines starting with <what> of the two outputs.
agree() {
  local ours theirs
  ours=$(echo "$2" | awk -v tag="$1" '$1 == tag { $1 = ""; print }')
  theirs=$(echo "$3" | awk -v tag="$1" '$1 == tag { $1 = ""; print }')
  if [ "$ours" = "$theirs" ]; then
    echo "first 10 $1 agree:$ours"
  else
    echo "first 10 $1 differ: ours$ours reference$theirs"
  fi
}

# result <name> <ours total s> <reference total s> [audio seconds]: with audio seconds, the real-time factors.
result() {
  local load
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  if [ $# -ge 4 ]; then
    awk -v n="$1" -v o="$2" -v r="$3" -v d="$4" -v load="$load" \
      'BEGIN { printf "result %s: ours %.4f rtf reference %.4f rtf ratio %.3f (load %s)\n", n, o / d, r / d, o / r, load }'
  else
    awk -v n="$1" -v o="$2" -v r="$3" -v load="$load" \
      'BEGIN { printf "result %s: ours %.4f s reference %.4f s ratio %.3f (load %s)\n", n, o, r, o / r, load }'
  fi
}
