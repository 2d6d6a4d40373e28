# The host test binary, the seed generator and the fuzz replay programs under
# valgrind memcheck: an invalid read or write, a jump on uninitialised memory,
# or a definite or indirect leak fails the stage. Test suites named *Slow
# (large key generation) are left out; everything else runs, sharded over
# TARVIK_JOBS processes.
set -euo pipefail
cmake -S . -B build/host -G Ninja -DTARVIK_WERROR=ON -DTARVIK_BUILD_BENCH=ON
cmake --build build/host -j "$TARVIK_JOBS"
memcheck=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite,indirect
  --show-leak-kinds=definite,indirect)
logs=build/host/valgrind
rm -rf "$logs"
mkdir -p "$logs"

names=()
pids=()
start() {
  local name=$1
  shift
  "${memcheck[@]}" --log-file="$logs/$name.valgrind" "$@" >"$logs/$name.out" 2>&1 &
  names+=("$name")
  pids+=($!)
}

for ((i = 0; i < TARVIK_JOBS; i++)); do
  GTEST_TOTAL_SHARDS=$TARVIK_JOBS GTEST_SHARD_INDEX=$i start "tests-$i" build/host/tests/tarvik_tests --gtest_filter='-*Slow.*'
done
"${memcheck[@]}" --log-file="$logs/seed_corpus.valgrind" build/host/fuzz/tarvik_seed_corpus build/host/fuzz/seeds
for program in build/host/fuzz/*_fuzz; do
  name=$(basename "$program" _fuzz)
  start "$name" "$program" "build/host/fuzz/seeds/$name" "fuzz/regressions/$name"
done

status=0
for i in "${!names[@]}"; do
  if wait "${pids[$i]}"; then
    echo "${names[$i]}: clean"
  else
    status=1
    echo "${names[$i]}: FAILED"
    tail -n 20 "$logs/${names[$i]}.out"
    cat "$logs/${names[$i]}.valgrind"
  fi
done
exit "$status"
