# The installable package: install a library-only build into a temporary
# prefix, check what it holds and that the library exports only the public
# interface, then build and run a C++17 consumer through find_package and
# through pkg-config.
set -euo pipefail
cmake -S . -B build/package -G Ninja -DTARVIK_WERROR=ON -DTARVIK_BUILD_TESTS=OFF -DTARVIK_BUILD_EXAMPLES=OFF \
  -DTARVIK_BUILD_BENCH=OFF
cmake --build build/package -j "$TARVIK_JOBS"
./scripts/check-exports build/package
./scripts/check-package build/package
