# A 64-bit build of the same sources, for running under a Wine that runs no 32-bit code, with its tests. The
# program as shipped is the 32-bit one (mingw-w64-i686.cmake). The posix-threads compiler variant: GoogleTest
# needs std::mutex, which the win32-threads variant lacks.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BRISQUEL_MINGW_PREFIX x86_64-w64-mingw32)
set(BRISQUEL_MINGW_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
