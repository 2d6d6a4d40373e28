# Windows with Debian's mingw-w64 cross compiler (g++-mingw-w64), included by
# the per-target files, which set TARVIK_MINGW_TRIPLET, CMAKE_SYSTEM_PROCESSOR
# and TARVIK_LIBRARY_NAME first.
#
# Crypto++ and libdmtx come from scripts/build-windows-deps, which prints the
# prefix to pass as TARVIK_WINDOWS_DEPS_PREFIX (its lib/pkgconfig holds their
# .pc files; no pkg-config file of the host is seen). Test programs run under
# wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
# The posix thread model: GoogleTest needs std::mutex, which the win32 model
# of Debian 12's mingw-w64 lacks. Its threading library is linked statically.
set(CMAKE_C_COMPILER ${TARVIK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVIK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVIK_MINGW_TRIPLET}-windres)

if(NOT TARVIK_WINDOWS_DEPS_PREFIX AND DEFINED ENV{TARVIK_WINDOWS_DEPS_PREFIX})
  set(TARVIK_WINDOWS_DEPS_PREFIX "$ENV{TARVIK_WINDOWS_DEPS_PREFIX}")
endif()
if(NOT TARVIK_WINDOWS_DEPS_PREFIX)
  message(FATAL_ERROR "Set TARVIK_WINDOWS_DEPS_PREFIX to the prefix that "
    "scripts/build-windows-deps ${TARVIK_MINGW_TRIPLET} prints")
endif()
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARVIK_WINDOWS_DEPS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVIK_MINGW_TRIPLET} "${TARVIK_WINDOWS_DEPS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${TARVIK_WINDOWS_DEPS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

find_program(TARVIK_WINE wine)
if(TARVIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${TARVIK_WINE}")
endif()
