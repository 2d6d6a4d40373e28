# Every benchmark program of the host build runs once, briefly, so that none
# breaks unnoticed. Figures from so short a run mean nothing.
set -euo pipefail
shopt -s nullglob
benches=(build/host/bench/*_bench)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmark programs in build/host/bench"; exit 1
fi
for b in "${benches[@]}"; do
  echo "--- $b"
  "$b" --benchmark_min_time=0.01 2>&1 | grep -v '^\*\*\*WARNING'
done
