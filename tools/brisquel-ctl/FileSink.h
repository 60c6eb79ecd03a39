// A seekable output stream on a file of this computer for libgcab, which writes a cabinet in many small
// pieces (8 bytes of block header, then the block): the pieces are gathered into 1 MB writes, and the file is
// on the disk (fsync) before the stream reports itself closed. A write always takes the whole of what it is
// given, as libgcab expects of it.
#pragma once

#include <gio/gio.h>

namespace ctl {

// A stream writing to fd from its current position; it closes fd when it is closed or freed.
GOutputStream* NewFileSink(int fd);

} // namespace ctl
