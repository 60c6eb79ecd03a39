// The cabinet writer of BrisquelCtl.exe, on Windows' own cabinet library (FCI in cabinet.dll, there since
// Windows 2000). FCI does its file work through the calls given to it: they are the Win32 file calls here, so
// a file another process holds open for writing (a running session's log file) can still be read, and each
// source is digested as FCI reads it: the digest is that of what was stored, even of a log that grows.
#include "tools/brisquel-ctl/Cabinet.h"

#include <windows.h>

#include <fci.h>
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/Sha256.h"
#include "platform/TemporaryNames.h"

namespace ctl {
namespace {

// What the calls share: the cabinet's folder (the temporary files go there: same disk as the cabinet), the
// status of the last call that failed, and the source being read with its digest so far.
struct Context {
    std::string folder;
    DWORD failedStatus = 0;
    INT_PTR source = -1;
    core::Sha256 digest;
    StoredFile reading;
    std::vector<StoredFile> stored;
    const std::function<bool()>* interrupted = nullptr;
};

void Fail(Context* context, int* err) {
    context->failedStatus = GetLastError();
    *err = static_cast<int>(context->failedStatus);
}

FNFCIALLOC(Alloc) {
    return std::malloc(cb);
}
FNFCIFREE(Free) {
    std::free(memory);
}

FNFCIOPEN(Open) {
    (void)pmode;
    DWORD access = GENERIC_READ;
    if ((oflag & 3) == _O_WRONLY)
        access = GENERIC_WRITE;
    else if ((oflag & 3) == _O_RDWR)
        access = GENERIC_READ | GENERIC_WRITE;
    DWORD creation = OPEN_EXISTING;
    if ((oflag & _O_CREAT) && (oflag & _O_EXCL))
        creation = CREATE_NEW;
    else if ((oflag & _O_CREAT) && (oflag & _O_TRUNC))
        creation = CREATE_ALWAYS;
    else if (oflag & _O_CREAT)
        creation = OPEN_ALWAYS;
    else if (oflag & _O_TRUNC)
        creation = TRUNCATE_EXISTING;
    const HANDLE file = CreateFileA(pszFile, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        Fail(static_cast<Context*>(pv), err);
        return -1;
    }
    return reinterpret_cast<INT_PTR>(file);
}

FNFCIREAD(Read) {
    DWORD done = 0;
    auto* context = static_cast<Context*>(pv);
    if (!ReadFile(reinterpret_cast<HANDLE>(hf), memory, cb, &done, nullptr)) {
        Fail(context, err);
        return static_cast<UINT>(-1);
    }
    if (hf == context->source) {
        context->digest.Update(memory, done);
        context->reading.size += done;
    }
    return done;
}

FNFCIWRITE(Write) {
    DWORD done = 0;
    if (!WriteFile(reinterpret_cast<HANDLE>(hf), memory, cb, &done, nullptr)) {
        Fail(static_cast<Context*>(pv), err);
        return static_cast<UINT>(-1);
    }
    return done;
}

FNFCICLOSE(Close) {
    auto* context = static_cast<Context*>(pv);
    if (hf == context->source) {
        context->reading.sha256 = context->digest.FinishHex();
        context->stored.push_back(context->reading);
        context->source = -1;
    }
    if (!CloseHandle(reinterpret_cast<HANDLE>(hf))) {
        Fail(static_cast<Context*>(pv), err);
        return -1;
    }
    return 0;
}

FNFCISEEK(Seek) {
    // SEEK_SET, SEEK_CUR and SEEK_END are FILE_BEGIN, FILE_CURRENT and FILE_END
    const DWORD at =
        SetFilePointer(reinterpret_cast<HANDLE>(hf), dist, nullptr, static_cast<DWORD>(seektype));
    if (at == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
        Fail(static_cast<Context*>(pv), err);
        return -1;
    }
    return static_cast<__LONG32>(at);
}

FNFCIDELETE(Delete) {
    if (!DeleteFileA(pszFile)) {
        Fail(static_cast<Context*>(pv), err);
        return -1;
    }
    return 0;
}

FNFCIGETTEMPFILE(TempFile) {
    const auto* context = static_cast<Context*>(pv);
    const std::string name = platform::NextTemporaryName(context->folder + "cabinet");
    if (name.size() + 1 > static_cast<std::size_t>(cbTempName))
        return FALSE;
    std::memcpy(pszTempName, name.c_str(), name.size() + 1);
    return TRUE;
}

FNFCIFILEPLACED(Placed) {
    (void)pccab, (void)pszFile, (void)cbFile, (void)fContinuation, (void)pv;
    return 0;
}

FNFCIGETNEXTCABINET(NextCabinet) {
    (void)pccab, (void)cbPrevCab, (void)pv;
    return FALSE; // one cabinet only: what does not fit is an error
}

// Called as each block is compressed and written: the writing ends here when it is to end.
FNFCISTATUS(Progress) {
    (void)typeStatus, (void)cb1, (void)cb2;
    const auto* context = static_cast<Context*>(pv);
    return *context->interrupted && (*context->interrupted)() ? -1 : 0;
}

// Opens a file to be added, with the date, time and attributes the cabinet records for it.
FNFCIGETOPENINFO(OpenInfo) {
    const INT_PTR file = Open(pszName, _O_RDONLY | _O_BINARY, 0, err, pv);
    if (file == -1)
        return -1;
    BY_HANDLE_FILE_INFORMATION info;
    FILETIME local;
    if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(file), &info) ||
        !FileTimeToLocalFileTime(&info.ftLastWriteTime, &local) ||
        !FileTimeToDosDateTime(&local, pdate, ptime)) {
        Fail(static_cast<Context*>(pv), err);
        CloseHandle(reinterpret_cast<HANDLE>(file));
        return -1;
    }
    *pattribs = static_cast<USHORT>(info.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                                             FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE));
    auto* context = static_cast<Context*>(pv);
    context->source = file;
    context->digest = core::Sha256();
    context->reading = {};
    return file;
}

const char* WhatFailed(int operation) {
    switch (operation) {
    case FCIERR_OPEN_SRC:
        return "cannot be opened";
    case FCIERR_READ_SRC:
        return "cannot be read";
    case FCIERR_ALLOC_FAIL:
        return "out of memory";
    case FCIERR_TEMP_FILE:
        return "cannot be written (no temporary file can be made in its folder)";
    case FCIERR_CAB_FILE:
        return "cannot be written";
    case FCIERR_MCI_FAIL:
        return "compression failed";
    case FCIERR_USER_ABORT:
        return "not written: interrupted";
    default:
        return "cannot be made";
    }
}

// The FCI handle, destroyed (and its temporary files deleted) when it goes.
class Compressor {
public:
    Compressor(ERF* errors, CCAB* cabinet, Context* context)
        : handle_(FCICreate(errors, Placed, Alloc, Free, Open, Read, Write, Close, Seek, Delete, TempFile,
                            cabinet, context)) {}
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
    ~Compressor() {
        if (handle_ != nullptr)
            FCIDestroy(handle_);
    }
    HFCI Get() const { return handle_; }

private:
    HFCI handle_;
};

// The closing entry's text in a file of its own beside the cabinet, for FCI to add; removed when it goes.
class ClosingFile {
public:
    explicit ClosingFile(std::string path) : path_(std::move(path)) {}
    ClosingFile(const ClosingFile&) = delete;
    ClosingFile& operator=(const ClosingFile&) = delete;
    ~ClosingFile() {
        if (written_)
            DeleteFileA(path_.c_str());
    }
    // Writes the text; false (with the status) when it cannot.
    bool Write(const std::string& text, DWORD* status) {
        const HANDLE file =
            CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            *status = GetLastError();
            return false;
        }
        written_ = true;
        DWORD done = 0;
        const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) &&
                        done == text.size();
        *status = ok ? 0 : GetLastError();
        return CloseHandle(file) && ok;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    bool written_ = false;
};

} // namespace

std::string WriteCabinet(const std::string& path, const std::vector<CabinetEntry>& entries,
                         const CabinetOptions& options) {
    const ClosingEntry* closing = options.closing;
    const TCOMP compression = options.compressed ? tcompTYPE_MSZIP : tcompTYPE_NONE;
    const std::size_t slash = path.find_last_of("\\/:");
    Context context;
    context.interrupted = &options.interrupted;
    context.folder = slash == std::string::npos ? std::string(".\\") : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    CCAB cabinet{};
    if (context.folder.size() >= sizeof cabinet.szCabPath || name.size() >= sizeof cabinet.szCab)
        return path + ": the name is too long for a cabinet";
    cabinet.cb = CB_MAX_DISK;
    cabinet.cbFolderThresh = CB_MAX_DISK;
    cabinet.iCab = 1;
    std::memcpy(cabinet.szCabPath, context.folder.c_str(), context.folder.size() + 1);
    std::memcpy(cabinet.szCab, name.c_str(), name.size() + 1);

    ERF errors{};
    // A file to be added that cannot be opened or read is named; any other failure is the cabinet's (its
    // temporary files go beside it, so a missing or unwritable folder fails there).
    const auto reason = [&](const std::string& source) {
        const bool ofSource = errors.erfOper == FCIERR_OPEN_SRC || errors.erfOper == FCIERR_READ_SRC;
        std::string text = (ofSource ? source : path) + ": " + WhatFailed(errors.erfOper);
        if (context.failedStatus != 0)
            text += " (status " + std::to_string(context.failedStatus) + ")";
        return text;
    };
    Compressor compressor(&errors, &cabinet, &context);
    if (compressor.Get() == nullptr)
        return reason(path);
    for (const CabinetEntry& entry : entries) {
        std::string source = entry.sourcePath;
        std::string stored = entry.name;
        if (!FCIAddFile(compressor.Get(), source.data(), stored.data(), FALSE, NextCabinet, Progress,
                        OpenInfo, compression))
            return reason(entry.sourcePath);
    }
    ClosingFile closingFile(platform::NextTemporaryName(context.folder + "cabinet"));
    if (closing != nullptr) {
        DWORD status = 0;
        if (context.stored.size() != entries.size())
            return path + ": a file was not read to its end";
        if (!closingFile.Write(closing->make(context.stored), &status))
            return closingFile.Path() + ": cannot be written (status " + std::to_string(status) + ")";
        std::string source = closingFile.Path();
        std::string name = closing->name;
        if (!FCIAddFile(compressor.Get(), source.data(), name.data(), FALSE, NextCabinet, Progress, OpenInfo,
                        compression))
            return reason(source);
    }
    if (!FCIFlushCabinet(compressor.Get(), FALSE, NextCabinet, Progress))
        return reason(path);
    // what was stored of the entries; the closing entry, digested as it was read too, is not one of them
    if (context.stored.size() > entries.size())
        context.stored.resize(entries.size());
    if (options.stored != nullptr)
        *options.stored = context.stored;
    return {};
}

} // namespace ctl
