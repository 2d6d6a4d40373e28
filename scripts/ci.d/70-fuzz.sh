# Every fuzz target under libFuzzer, all at once, for a bounded time each,
# from its seed corpus and its regression cases (the library instrumented
# with ASan and UBSan too). A crash, leak, sanitizer report, broken property,
# exit or time-out fails the stage; the input that caused it is copied into
# fuzz/regressions/<target>/, to be committed with the fix.
set -euo pipefail
seconds="${TARVIK_FUZZ_SECONDS:-60}"
flags="-O1 -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARVIK_WERROR=ON \
  -DTARVIK_BUILD_FUZZ=ON -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_EXAMPLES=OFF \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
# Only the programs: the shared library does not link under ASan here.
cmake --build build/fuzz -j "$TARVIK_JOBS" --target tarvik_fuzz_programs
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Writes the seed corpora and replays them with the regression cases.
ctest --test-dir build/fuzz/fuzz --output-on-failure -j "$TARVIK_JOBS"

run=build/fuzz/run
rm -rf "$run"
names=()
pids=()
for program in build/fuzz/fuzz/*_fuzz; do
  name=$(basename "$program" _fuzz)
  mkdir -p "$run/$name/corpus" "$run/$name/artifacts"
  inputs=("$run/$name/corpus" "build/fuzz/fuzz/seeds/$name")
  [ -d "fuzz/regressions/$name" ] && inputs+=("fuzz/regressions/$name")
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$run/$name/artifacts/" "${inputs[@]}" >"$run/$name/log" 2>&1 &
  names+=("$name")
  pids+=($!)
done

status=0
printf '%-22s %-6s %12s %8s %8s\n' target result executions cov ft
for i in "${!names[@]}"; do
  name=${names[$i]}
  log="$run/$name/log"
  result=ok
  wait "${pids[$i]}" || result=FAILED
  if [ -n "$(ls -A "$run/$name/artifacts")" ] || grep -qE '==ERROR|runtime error|SUMMARY: ' "$log"; then
    result=FAILED
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$done_line")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$done_line")
  printf '%-22s %-6s %12s %8s %8s\n' "$name" "$result" "${executions:-?}" "${cov:-?}" "${ft:-?}"
  if [ "$result" != ok ]; then
    status=1
    tail -n 60 "$log"
    if [ -n "$(ls -A "$run/$name/artifacts")" ]; then
      mkdir -p "fuzz/regressions/$name"
      cp "$run/$name/artifacts/"* "fuzz/regressions/$name/"
      echo "failing input copied to fuzz/regressions/$name/: commit it with the fix"
    fi
  fi
done
exit "$status"
