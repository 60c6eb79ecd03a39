# The 32-bit build of the portable unit tests (scripts/test-windows-32): the shipped exes' compiler, in its
# posix-threads variant, as GoogleTest needs std::mutex, which the win32-threads variant lacks.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BRISQUEL_MINGW_PREFIX i686-w64-mingw32)
set(BRISQUEL_MINGW_SUFFIX -posix)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
