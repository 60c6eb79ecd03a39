// The cabinet writer of the Linux build, on libgcab. Each entry's SHA-256 is taken on a second thread (with
// OpenSSL, which uses the processor's SHA instructions where it has them) while libgcab stores the entries:
// each reads the file once, from the page cache, and the two take about the same time. The closing entry is
// made when libgcab reaches it. A source whose size or modification time changed while it was stored is
// refused: its digest might not be that of what was stored. The same thread asks whether the writing is to
// end, and cancels libgcab's reads and writes when it is.
#include "tools/brisquel-ctl/Cabinet.h"

#include <fcntl.h>
#include <libgcab.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "core/Sha256.h"
#include "machine/UniqueFd.h"
#include "tools/brisquel-ctl/FileSink.h"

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

// A source's size and modification time, taken before it is stored and compared after.
struct Facts {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    long nanoseconds = 0;
    bool operator==(const Facts&) const = default;
};

bool FactsOf(const std::string& path, Facts* facts) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return false;
    *facts = {static_cast<std::uint64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
              info.st_mtim.tv_nsec};
    return true;
}

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Reads the first `size` bytes of path into its digest; an empty text, else why not.
std::string Digest(const std::string& path, std::uint64_t size, const std::function<bool()>& halt,
                   StoredFile* stored) {
    const machine::UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        return path + ": " + std::strerror(errno);
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return path + ": SHA-256 cannot be computed";
    constexpr std::size_t kChunk = 1 << 20;
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[kChunk]);
    std::uint64_t left = size;
    while (left > 0) {
        if (halt())
            return path + ": not read to its end";
        const ssize_t got = read(file.Get(), buffer.get(), left < kChunk ? left : kChunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return path + ": " + std::strerror(errno);
        if (got == 0)
            return path + ": changed while it was stored";
        EVP_DigestUpdate(context.get(), buffer.get(), static_cast<std::size_t>(got));
        left -= static_cast<std::uint64_t>(got);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        return path + ": SHA-256 cannot be computed";
    stored->size = size;
    stored->sha256 = core::LowerHex(digest, length);
    return {};
}

// The digests of the sources, taken on a thread of their own, which then watches for an interruption until
// the cabinet is written.
class Digester {
public:
    Digester(const std::vector<CabinetEntry>& entries, const std::vector<Facts>& facts,
             const std::function<bool()>& interrupted, GCancellable* cancellable)
        : stored_(entries.size()) {
        thread_ = std::thread([this, &entries, &facts, &interrupted, cancellable] {
            const std::function<bool()> halt = [this, &interrupted, cancellable] {
                if (interrupted && interrupted()) {
                    g_cancellable_cancel(cancellable);
                    return true;
                }
                return stop_.load();
            };
            std::string failure;
            for (std::size_t i = 0; i < entries.size() && failure.empty(); ++i)
                failure = Digest(entries[i].sourcePath, facts[i].size, halt, &stored_[i]);
            {
                const std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::move(failure);
                digested_ = true;
            }
            changed_.notify_all();
            std::unique_lock<std::mutex> lock(mutex_);
            while (interrupted && !stop_) {
                if (interrupted()) {
                    g_cancellable_cancel(cancellable);
                    break;
                }
                changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stop_.load(); });
            }
        });
    }
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;
    ~Digester() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // Waits for the digests; an empty text when every one was taken, else why not.
    std::string Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return digested_; });
        return failure_;
    }
    const std::vector<StoredFile>& Stored() const { return stored_; }

private:
    std::vector<StoredFile> stored_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool digested_ = false;
    std::string failure_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What libgcab's file callback needs to make the closing entry when it is reached.
struct Closing {
    const ClosingEntry* entry = nullptr;
    GCabFile* file = nullptr;
    Digester* digester = nullptr;
    std::string failure;
};

gboolean OnFile(GCabFile* file, gpointer data) {
    auto* closing = static_cast<Closing*>(data);
    if (file != closing->file)
        return TRUE;
    closing->failure = closing->digester->Wait();
    const std::string text =
        closing->failure.empty() ? closing->entry->make(closing->digester->Stored()) : "";
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    gcab_file_set_bytes(file, bytes);
    g_bytes_unref(bytes);
    return TRUE;
}

} // namespace

std::string WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                         const CabinetOptions& options) {
    const ClosingEntry* closingEntry = options.closing;
    std::vector<Facts> facts(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!FactsOf(entries[i].sourcePath, &facts[i]))
            return entries[i].sourcePath + ": " + std::strerror(errno);
    }
    GObjectPtr<GCabCabinet> cabinet(gcab_cabinet_new());
    GObjectPtr<GCabFolder> folder(
        gcab_folder_new(options.compressed ? GCAB_COMPRESSION_MSZIP : GCAB_COMPRESSION_NONE));
    for (const CabinetEntry& entry : entries) {
        GObjectPtr<GFile> source(g_file_new_for_path(entry.sourcePath.c_str()));
        GObjectPtr<GCabFile> file(gcab_file_new_with_file(entry.name.c_str(), source.get()));
        GError* error = nullptr;
        if (!gcab_folder_add_file(folder.get(), file.get(), FALSE, nullptr, &error))
            return Reason(entry.sourcePath, error);
    }
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    Digester digester(entries, facts, options.interrupted, cancellable.get());
    Closing closing;
    closing.digester = &digester;
    if (closingEntry != nullptr) {
        GBytes* none = g_bytes_new(nullptr, 0);
        GObjectPtr<GCabFile> file(gcab_file_new_with_bytes(closingEntry->name.c_str(), none));
        g_bytes_unref(none);
        GError* error = nullptr;
        if (!gcab_folder_add_file(folder.get(), file.get(), FALSE, nullptr, &error))
            return Reason(closingEntry->name, error);
        closing.entry = closingEntry;
        closing.file = file.get(); // the folder holds it now
    }
    GError* error = nullptr;
    if (!gcab_cabinet_add_folder(cabinet.get(), folder.get(), &error))
        return Reason(path, error);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return path + ": " + std::strerror(errno);
    GObjectPtr<GOutputStream> stream(NewFileSink(fd));
    if (!gcab_cabinet_write_simple(cabinet.get(), stream.get(), OnFile, &closing, cancellable.get(), &error))
        return Reason(path, error);
    // the cabinet is on the disk before it is reported written (and renamed to its name)
    if (!g_output_stream_close(stream.get(), nullptr, &error))
        return Reason(path, error);
    if (!closing.failure.empty())
        return closing.failure;
    if (const std::string failure = digester.Wait(); !failure.empty())
        return failure;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Facts after;
        if (!FactsOf(entries[i].sourcePath, &after) || !(after == facts[i]))
            return entries[i].sourcePath + ": changed while it was stored";
    }
    if (options.stored != nullptr)
        *options.stored = digester.Stored();
    return {};
}

} // namespace ctl
