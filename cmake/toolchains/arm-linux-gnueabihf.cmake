# Linux on 32-bit ARM (hard float) with Debian's cross compiler and the
# target's multiarch packages (libcrypto++-dev:armhf and the like, in
# /usr/lib/arm-linux-gnueabihf). Test programs run under qemu-user; the loader
# and libraries it needs are the multiarch ones, found at their usual paths,
# so the emulator takes no -L.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(PKG_CONFIG_EXECUTABLE arm-linux-gnueabihf-pkg-config)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
