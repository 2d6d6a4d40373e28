# The library's own copy of libdmtx, linked into the static core. objcopy
# renames what the archive calls for a failed assertion and for heap blocks
# to hooks in src/codec/dmtx_guard.cpp, which turn an assertion inside a
# guarded decoding call into a decode failure (null) and free what that call
# had allocated. The renamed archive must call nothing else that ends the
# process or allocates behind the hooks' back; the build stops if it does.
#
# TARVIK_DMTX_STATIC_LIBRARY names the archive to guard: by default the
# libdmtx.a beside the pkg-config libdmtx; a build that makes its own
# libdmtx (the Windows stage) names that archive. It must keep its
# assertions on, or malformed symbol data goes on unchecked.
#
# Included: defines the IMPORTED target tarvik_dmtx and the archive's file
# name TARVIK_DMTX_GUARDED_NAME (needs pkg_check_modules DMTX first).
# Run with cmake -P: makes the renamed archive (-DOBJCOPY, -DNM, -DPREFIX,
# -DINPUT, -DOUTPUT).

# The C library's names and the hooks' names; PREFIX is the C symbol prefix
# of the target (an underscore on 32-bit Windows). Debian's x86-64 archive is
# built for executables and reaches stdout (named by its print helpers only)
# in a way that a shared library cannot link, so it reaches our copy.
# mingw's assert calls msvcrt's _assert through its import pointer, so that
# pointer is renamed to one of ours.
set(_tarvik_dmtx_renames
  __assert_fail=tarvik_dmtx_assert_fail
  malloc=tarvik_dmtx_malloc
  calloc=tarvik_dmtx_calloc
  free=tarvik_dmtx_free
  stdout=tarvik_dmtx_stdout)
set(_tarvik_dmtx_refused
  exit _exit _Exit quick_exit abort __assert_fail __assert_perror_fail __assert _assert _wassert
  __imp__assert __imp__wassert __imp_abort __imp_exit
  realloc reallocarray strdup strndup)

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
  set(_args --redefine-sym "__imp_${PREFIX}_assert=${PREFIX}tarvik_dmtx_assert_import")
  foreach(rename ${_tarvik_dmtx_renames})
    string(REPLACE "=" "=${PREFIX}" rename "${rename}")
    list(APPEND _args --redefine-sym "${PREFIX}${rename}")
  endforeach()
  execute_process(COMMAND "${OBJCOPY}" ${_args} "${INPUT}" "${OUTPUT}.tmp" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${NM}" -u "${OUTPUT}.tmp" OUTPUT_VARIABLE _undefined COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[^ \t\r\n]+" _undefined "${_undefined}")
  foreach(name ${_tarvik_dmtx_refused})
    if(name MATCHES "^__imp_(.*)")
      set(name "__imp_${PREFIX}${CMAKE_MATCH_1}")
    else()
      set(name "${PREFIX}${name}")
    endif()
    if(name IN_LIST _undefined)
      file(REMOVE "${OUTPUT}.tmp")
      message(FATAL_ERROR "${INPUT} calls ${name}, which the decoding guard does not cover "
        "(src/codec/dmtx_guard.cpp)")
    endif()
  endforeach()
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

find_library(TARVIK_DMTX_STATIC_LIBRARY
  NAMES ${CMAKE_STATIC_LIBRARY_PREFIX}dmtx${CMAKE_STATIC_LIBRARY_SUFFIX}
  HINTS ${DMTX_LIBRARY_DIRS} ${DMTX_LIBDIR}
  DOC "The static libdmtx that the library links a guarded copy of")
if(NOT TARVIK_DMTX_STATIC_LIBRARY)
  message(FATAL_ERROR "No static libdmtx found beside the pkg-config libdmtx (libdmtx-dev ships "
    "libdmtx.a); set TARVIK_DMTX_STATIC_LIBRARY to one")
endif()
if(NOT CMAKE_OBJCOPY OR NOT CMAKE_NM)
  message(FATAL_ERROR "objcopy and nm of the target are needed to guard libdmtx")
endif()

set(_prefix "")
if(WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(_prefix "_")
endif()
set(TARVIK_DMTX_GUARDED_NAME "${CMAKE_STATIC_LIBRARY_PREFIX}dmtx_guarded${CMAKE_STATIC_LIBRARY_SUFFIX}")
set(TARVIK_DMTX_GUARDED "${CMAKE_BINARY_DIR}/${TARVIK_DMTX_GUARDED_NAME}")
add_custom_command(OUTPUT "${TARVIK_DMTX_GUARDED}"
  COMMAND "${CMAKE_COMMAND}" "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DNM=${CMAKE_NM}" "-DPREFIX=${_prefix}"
    "-DINPUT=${TARVIK_DMTX_STATIC_LIBRARY}" "-DOUTPUT=${TARVIK_DMTX_GUARDED}" -P "${CMAKE_CURRENT_LIST_FILE}"
  DEPENDS "${TARVIK_DMTX_STATIC_LIBRARY}" "${CMAKE_CURRENT_LIST_FILE}"
  COMMENT "Guarding libdmtx: ${TARVIK_DMTX_STATIC_LIBRARY}"
  VERBATIM)
add_custom_target(tarvik_dmtx_guarded DEPENDS "${TARVIK_DMTX_GUARDED}")

add_library(tarvik_dmtx STATIC IMPORTED GLOBAL)
set_target_properties(tarvik_dmtx PROPERTIES
  IMPORTED_LOCATION "${TARVIK_DMTX_GUARDED}"
  INTERFACE_INCLUDE_DIRECTORIES "${DMTX_INCLUDE_DIRS}"
  # The hooks live in the core, which the linker has passed by the time it
  # reads the archive: ask for them from the start.
  INTERFACE_LINK_OPTIONS "LINKER:--undefined=${_prefix}tarvik_dmtx_malloc"
  INTERFACE_LINK_LIBRARIES "$<$<NOT:$<PLATFORM_ID:Windows>>:m>")
