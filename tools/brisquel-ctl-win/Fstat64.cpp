// msvcrt.dll has _fstat64 only from Windows XP on (msvcrt 7.0), and MinGW's C++ library asks for it (a file
// stream's size), which would keep BrisquelCtl.exe from loading on Windows 2000. This stands in for the
// import: the same answer from _fstati64, which every msvcrt.dll has, with the times widened.
#include <sys/stat.h>
#include <sys/types.h>

namespace {

int __cdecl Fstat64(int fd, struct _stat64* out) {
    struct _stati64 in {};
    if (_fstati64(fd, &in) != 0)
        return -1;
    out->st_dev = in.st_dev;
    out->st_ino = in.st_ino;
    out->st_mode = in.st_mode;
    out->st_nlink = in.st_nlink;
    out->st_uid = in.st_uid;
    out->st_gid = in.st_gid;
    out->st_rdev = in.st_rdev;
    out->st_size = in.st_size;
    out->st_atime = in.st_atime;
    out->st_mtime = in.st_mtime;
    out->st_ctime = in.st_ctime;
    return 0;
}

} // namespace

// The import's address slot, found by the linker before msvcrt's own (the 32-bit decoration adds the leading
// underscore: __imp___fstat64).
extern "C" {
int(__cdecl* _imp___fstat64)(int, struct _stat64*) = Fstat64;
}
