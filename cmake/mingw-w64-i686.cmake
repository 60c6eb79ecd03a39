# Cross-building the 32-bit Windows program with MinGW-w64 on a Linux host.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRISQUEL_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
