# Host build with warnings as errors, then the whole test suite.
set -euo pipefail
cmake -S . -B build/host -G Ninja -DTARVIK_WERROR=ON -DTARVIK_BUILD_BENCH=ON
cmake --build build/host -j "$TARVIK_JOBS"
ctest --test-dir build/host --output-on-failure -j "$TARVIK_JOBS"
# The shared library exports the public interface and nothing else.
bad=$(nm -D --defined-only -C build/host/libTarvikSDK.so | awk '{ $1=""; $2=""; print }' | grep -v '^  TarvikSDK::\(Certificate\|Signature\|KeyPair\|getVersion\)' || true)
internal=$(nm -D --defined-only -C build/host/libTarvikSDK.so | grep -E 'isKeyBlob|getBlockLength|verifyBlock|signBlock|getrKey|getKeyType|getKeyName|Internals|ContentEdit::copy|_p[0-3]' || true)
if [ -n "$bad$internal" ]; then
  echo "libTarvikSDK.so exports more than the public interface:"; echo "$bad"; echo "$internal"; exit 1
fi
