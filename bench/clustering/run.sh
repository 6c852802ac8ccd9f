#!/usr/bin/env bash
# The agglomeration of speaker clustering beside SciPy's average linkage and flat cut at 0.5 (Debian
# python3-scipy) on the same 4000 spans of 192-dimension embeddings, all 1 s long and without names, so the
# duration-weighted linkage is plain average linkage. Both run on one thread. Two comparisons: from the
# vectors (our matrix product and loop; SciPy's cosine distances, linkage and cut) and the joining alone
# (our loop; SciPy's linkage and cut on its distances). The partitions must be equal.
# Usage: bench/run clustering [spans] [runs]   (default 4000 spans, 3 runs, medians)
set -euo pipefail
program=$1
spans=${2:-4000}
runs=${3:-3}
dimension=192
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../common/reference.sh"
if ! /usr/bin/python3 -c "import scipy" 2>/dev/null; then
  echo "clustering: SciPy is missing; install Debian's python3-scipy" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 -B "$here/make_vectors.py" "$work/vectors.f32" "$spans" "$dimension"
ours=$(run_plain "$program" "$work/vectors.f32" "$dimension" "$work/ours.labels" "$runs")
reference=$(OMP_NUM_THREADS=1 OPENBLAS_NUM_THREADS=1 /usr/bin/python3 -B "$here/reference.py" \
  "$work/vectors.f32" "$dimension" "$work/ours.labels" "$runs")
echo "$ours"
echo "$reference"
if ! echo "$reference" | grep -q '^partitions equal'; then
  echo "clustering: the partitions differ" >&2
  exit 1
fi
result clustering "$(field "$ours" ours total)" "$(field "$reference" reference total)"
result clustering-joining "$(field "$ours" ours agglomeration)" "$(field "$reference" reference linkage)"
