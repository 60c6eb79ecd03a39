# A 64-bit build of the same sources, for running under a Wine that runs no 32-bit code. The program as
# shipped is the 32-bit one (mingw-w64-i686.cmake).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRISQUEL_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
