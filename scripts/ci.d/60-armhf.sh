# Linux on 32-bit ARM (hard float), built with a 64-bit time_t: cross build
# with -Werror, the suite under qemu-arm less its key-generation suites named
# *Slow (big numbers run 25-30 times slower there), the export check and the
# installed package's consumers.
set -euo pipefail
./scripts/cross-test armhf arm-linux-gnueabihf -E Slow
# Debian 12's armhf libdmtx keeps a 32-bit time_t, so its DmtxTime has another
# layout than ours: the library measures its deadlines with its own clock.
# libdmtx is linked into the library, so the core's own objects are read.
build=build/arm-linux-gnueabihf
nm=$(sed -n 's/^CMAKE_NM:FILEPATH=//p' "$build/CMakeCache.txt")
if "$nm" --undefined-only "$build/libtarvik_core.a" | grep -w 'dmtxTime[A-Za-z]*'; then
  echo "the library calls libdmtx's time functions, whose DmtxTime differs from ours here"; exit 1
fi
