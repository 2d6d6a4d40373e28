# Windows: TarvikSDK-win_64.dll (x64) and TarvikSDK-win_32.dll (x86) cross-built
# with mingw-w64 and -Werror against Crypto++ and libdmtx built from Debian's
# sources (scripts/build-windows-deps, cached), the DLLs' export and import
# tables checked, and the test suite and the public-interface tests run
# under wine (wine64, and wine32 from the i386 architecture).
set -euo pipefail
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
dpkg --print-foreign-architectures | grep -qx i386 || "${sudo_cmd[@]}" dpkg --add-architecture i386
./scripts/install-deps g++-mingw-w64-x86-64 g++-mingw-w64-i686 dpkg-dev wine wine64 wine32:i386

# A prefix of our own; one wineserver for all programs of the stage.
export WINEDEBUG=-all WINEPREFIX
WINEPREFIX=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

for triplet in x86_64-w64-mingw32 i686-w64-mingw32; do
  echo "--- $triplet"
  prefix=$(./scripts/build-windows-deps "$triplet")
  build="build/$triplet"
  cmake -S . -B "$build" -G Ninja --toolchain "cmake/toolchains/$triplet.cmake" \
    -DTARVIK_WINDOWS_DEPS_PREFIX="$prefix" -DTARVIK_DMTX_STATIC_LIBRARY="$prefix/lib/libdmtx.a" -DTARVIK_WERROR=ON \
    -DTARVIK_BUILD_EXAMPLES=OFF -DTARVIK_BUILD_BENCH=OFF
  cmake --build "$build" -j "$TARVIK_JOBS"

  ./scripts/check-exports "$build"
  # Imports: system DLLs only (the C++ runtime is linked in), and the random
  # source is the CryptoAPI provider.
  dll=$(ls "$build"/bin/TarvikSDK-win_*.dll)
  table=$("$triplet-objdump" -p "$dll")
  dlls=$(awk '/DLL Name:/ { print tolower($3) }' <<<"$table" | sort -u | tr '\n' ' ')
  if [ "$dlls" != "advapi32.dll kernel32.dll msvcrt.dll " ]; then
    echo "$dll imports from other DLLs than the system's: $dlls"; exit 1
  fi
  for f in CryptAcquireContextA CryptGenRandom CryptReleaseContext; do
    grep -qw "$f" <<<"$table" || { echo "$dll does not import $f"; exit 1; }
  done
  echo "$dll imports from $dlls"

  # Under load, wine now and then crashes a test process as it starts (seen
  # once: a segfault after 0.25 s in a test that passes in 3 s alone and in
  # every other stage). A failed test runs once more; failing twice fails.
  ctest --test-dir "$build" --output-on-failure -j "$TARVIK_JOBS" --repeat until-pass:2
done
