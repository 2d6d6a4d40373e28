# Linux on 64-bit ARM with Debian's cross compiler and the target's multiarch
# packages (libcrypto++-dev:arm64 and the like, in /usr/lib/aarch64-linux-gnu).
# Test programs run under qemu-user; the loader and libraries it needs are the
# multiarch ones, found at their usual paths, so the emulator takes no -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
