# The example program and every benchmark program of the host build run once,
# briefly, so that none breaks unnoticed. Benchmark figures from so short a
# run mean nothing.
set -euo pipefail
echo "--- build/host/examples/tarvik_example"
build/host/examples/tarvik_example
shopt -s nullglob
benches=(build/host/bench/*_bench)
if [ ${#benches[@]} -eq 0 ]; then
  echo "no benchmark programs in build/host/bench"; exit 1
fi
for b in "${benches[@]}"; do
  echo "--- $b"
  "$b" --benchmark_min_time=0.01 2>&1 | grep -v '^\*\*\*WARNING'
done
