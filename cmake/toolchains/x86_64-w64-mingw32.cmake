# Windows x64: TarvikSDK-win_64.dll (see mingw-w64.cmake).
set(TARVIK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TARVIK_LIBRARY_NAME TarvikSDK-win_64)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake")
