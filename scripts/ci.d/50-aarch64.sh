# Linux on 64-bit ARM: cross build with -Werror, the whole suite under
# qemu-aarch64, the export check and the installed package's consumers.
set -euo pipefail
./scripts/cross-test arm64 aarch64-linux-gnu
