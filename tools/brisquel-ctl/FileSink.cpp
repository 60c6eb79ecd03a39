/*
 * Gathers small writes in a memory buffer and passes them to a file descriptor in large blocks, as
 * a GObject output stream that can also seek. Writing, seeking, flushing and closing all empty the
 * buffer through one routine, and the buffer's start position plus its fill gives the stream's
 * position. The factory at the end hands the descriptor to a new object, which then owns it.
 */
#include "tools/brisquel-ctl/FileSink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct BqFileSink {
    // Must stay first: GObject treats a pointer to the object as a pointer to its parent, and Sink
    // casts back on the same ground.
    GOutputStream parent;
    // Owned by the stream; -1 when there is nothing to close.
    int fd;
    char* buffer;
    gsize used;
    goffset position; // of the buffer's first byte in the file
};

struct BqFileSinkClass {
    GOutputStreamClass parentClass;
};

// Declared ahead because the type macro below names it.
void bq_file_sink_seekable_init(GSeekableIface* iface);

} // namespace

G_DEFINE_TYPE_WITH_CODE(BqFileSink, bq_file_sink, G_TYPE_OUTPUT_STREAM,
                        G_IMPLEMENT_INTERFACE(G_TYPE_SEEKABLE, bq_file_sink_seekable_init))

namespace {

constexpr gsize kBufferBytes = 1 << 20;

BqFileSink* Sink(gpointer object) {
    return reinterpret_cast<BqFileSink*>(object);
}

gboolean Fail(GError** error) {
    // Saved first, as the calls that follow may change errno.
    const int code = errno;
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(code), std::strerror(code));
    return FALSE;
}

// Writes the gathered bytes.
gboolean Drain(BqFileSink* sink, GError** error) {
    gsize done = 0;
    while (done < sink->used) {
        const ssize_t wrote = write(sink->fd, sink->buffer + done, sink->used - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return Fail(error);
        // write may take less than it was asked to, so the loop goes on from here.
        done += static_cast<gsize>(wrote);
    }
    // The disk starts on what was written while the rest is still being made, so that the closing sync has
    // little left to wait for.
    sync_file_range(sink->fd, sink->position, static_cast<off_t>(sink->used), SYNC_FILE_RANGE_WRITE);
    sink->position += static_cast<goffset>(sink->used);
    sink->used = 0;
    return TRUE;
}

gssize Write(GOutputStream* stream, const void* data, gsize count, GCancellable* cancellable,
             GError** error) {
    BqFileSink* sink = Sink(stream);
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return -1;
    const char* bytes = static_cast<const char*>(data);
    for (gsize left = count; left > 0;) {
        // With 1,048,570 bytes gathered, an 8-byte write puts 6 in the buffer, drains it, then
        // puts 2 at its start.
        const gsize take = left < kBufferBytes - sink->used ? left : kBufferBytes - sink->used;
        std::memcpy(sink->buffer + sink->used, bytes, take);
        sink->used += take;
        bytes += take;
        left -= take;
        if (sink->used == kBufferBytes && !Drain(sink, error))
            return -1;
    }
    return static_cast<gssize>(count);
}

gboolean Flush(GOutputStream* stream, GCancellable*, GError** error) {
    return Drain(Sink(stream), error);
}

// The descriptor is closed even when draining or syncing failed, and the first error is the one
// reported, since a GError may be set only once.
gboolean Close(GOutputStream* stream, GCancellable*, GError** error) {
    BqFileSink* sink = Sink(stream);
    gboolean ok = Drain(sink, error);
    if (ok && fsync(sink->fd) != 0)
        ok = Fail(error);
    if (close(sink->fd) != 0 && ok)
        ok = Fail(error);
    // Keeps Finalize from closing the descriptor again.
    sink->fd = -1;
    return ok;
}

void Finalize(GObject* object) {
    BqFileSink* sink = Sink(object);
    if (sink->fd >= 0)
        close(sink->fd);
    g_free(sink->buffer);
    G_OBJECT_CLASS(bq_file_sink_parent_class)->finalize(object);
}

goffset Tell(GSeekable* seekable) {
    const BqFileSink* sink = Sink(seekable);
    // Gathered bytes count as written: position 1,048,576 with 10 gathered gives 1,048,586.
    return sink->position + static_cast<goffset>(sink->used);
}

gboolean CanSeek(GSeekable*) {
    return TRUE;
}

gboolean Seek(GSeekable* seekable, goffset offset, GSeekType type, GCancellable*, GError** error) {
    BqFileSink* sink = Sink(seekable);
    // Gathered bytes belong at the old position, and draining also brings the descriptor's offset
    // level with Tell, which a G_SEEK_CUR offset relies on.
    if (!Drain(sink, error))
        return FALSE;
    const int whence = type == G_SEEK_SET ? SEEK_SET : type == G_SEEK_CUR ? SEEK_CUR : SEEK_END;
    const off_t at = lseek(sink->fd, offset, whence);
    if (at < 0)
        return Fail(error);
    sink->position = at;
    return TRUE;
}

gboolean CanTruncate(GSeekable*) {
    return FALSE;
}

gboolean Truncate(GSeekable*, goffset, GCancellable*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "the stream cannot be truncated");
    return FALSE;
}

void bq_file_sink_seekable_init(GSeekableIface* iface) {
    iface->tell = Tell;
    iface->can_seek = CanSeek;
    iface->seek = Seek;
    iface->can_truncate = CanTruncate;
    iface->truncate_fn = Truncate;
}

} // namespace

static void bq_file_sink_class_init(BqFileSinkClass* type) {
    G_OBJECT_CLASS(type)->finalize = Finalize;
    GOutputStreamClass* stream = G_OUTPUT_STREAM_CLASS(type);
    stream->write_fn = Write;
    stream->flush = Flush;
    stream->close_fn = Close;
}

static void bq_file_sink_init(BqFileSink* sink) {
    sink->fd = -1;
    sink->buffer = static_cast<char*>(g_malloc(kBufferBytes));
    sink->used = 0;
    sink->position = 0;
}

namespace ctl {

GOutputStream* NewFileSink(int fd) {
    BqFileSink* sink = Sink(g_object_new(bq_file_sink_get_type(), nullptr));
    sink->fd = fd;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    // A descriptor that cannot seek counts from 0.
    sink->position = at < 0 ? 0 : at;
    return G_OUTPUT_STREAM(sink);
}

} // namespace ctl
