# Windows x86: TarvikSDK-win_32.dll (see mingw-w64.cmake).
set(TARVIK_MINGW_TRIPLET i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TARVIK_LIBRARY_NAME TarvikSDK-win_32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
