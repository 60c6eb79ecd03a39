// The cabinet writer of the Linux build, on libgcab.
#include "tools/brisquel-ctl/Cabinet.h"

#include <libgcab.h>

#include <memory>

namespace ctl {
namespace {

struct GObjectFree {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectFree>;

struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

std::string Reason(const std::string& what, GError* error) {
    const std::unique_ptr<GError, GErrorFree> owned(error);
    return what + ": " + (error != nullptr ? error->message : "unknown error");
}

} // namespace

std::string WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries, bool compressed) {
    GObjectPtr<GCabCabinet> cabinet(gcab_cabinet_new());
    GObjectPtr<GCabFolder> folder(
        gcab_folder_new(compressed ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE));
    for (const CabinetEntry& entry : entries) {
        GObjectPtr<GFile> source(g_file_new_for_path(entry.sourcePath.c_str()));
        GObjectPtr<GCabFile> file(gcab_file_new_with_file(entry.name.c_str(), source.get()));
        GError* error = nullptr;
        if (!gcab_folder_add_file(folder.get(), file.get(), FALSE, nullptr, &error))
            return Reason(entry.sourcePath, error);
    }
    GError* error = nullptr;
    if (!gcab_cabinet_add_folder(cabinet.get(), folder.get(), &error))
        return Reason(path, error);
    GObjectPtr<GFile> target(g_file_new_for_path(path.c_str()));
    GObjectPtr<GFileOutputStream> stream(
        g_file_replace(target.get(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error));
    if (!stream)
        return Reason(path, error);
    if (!gcab_cabinet_write_simple(cabinet.get(), G_OUTPUT_STREAM(stream.get()), nullptr, nullptr, nullptr,
                                   &error))
        return Reason(path, error);
    if (!g_output_stream_close(G_OUTPUT_STREAM(stream.get()), nullptr, &error))
        return Reason(path, error);
    return {};
}

} // namespace ctl
