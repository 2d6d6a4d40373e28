# Host build with warnings as errors, then the whole test suite.
set -euo pipefail
cmake -S . -B build/host -G Ninja -DTARVIK_WERROR=ON -DTARVIK_BUILD_BENCH=ON
cmake --build build/host -j "$TARVIK_JOBS"
ctest --test-dir build/host --output-on-failure -j "$TARVIK_JOBS"
# The shared library exports the public interface and nothing else.
./scripts/check-exports build/host
