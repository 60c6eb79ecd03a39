#include "config/SaveLoad.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "config/DefaultFilePath.h"
#include "platform/Handles.h"
#include "platform/Platform.h"
#include "platform/TemporaryNames.h"

namespace config {

namespace {

constexpr const char* kSaveCaption = "Save Settings...";
constexpr const char* kLoadCaption = "Load Settings...";
constexpr const char* kCheckCaption = "Load Settings ...";
constexpr const char* kCreateFailed = "Failed to create the file\n";
constexpr const char* kOpenFailed = "Failed to open the file\n";
constexpr const char* kWrongDriver = " This configuration file is not intended for this driver!\t\n";
constexpr const char* kWrongVersion =
    " This version of the selected configuration file is not compatible with this application!\t\n";

tk::FileDialogRequest ConfigFileRequest(bool open, std::string_view initialName, std::uint32_t flags) {
    tk::FileDialogRequest request;
    request.open = open;
    request.filter = core::kConfigFileFilter;
    request.defaultExtension = core::kConfigFileExtension;
    request.initialName = initialName;
    request.flags = flags;
    return request;
}

// The user's choice in a file dialog, or the default file.
std::optional<std::string> ChoosePath(const tk::CWnd* owner, const core::DriverEntry& driver, bool useDefault,
                                      const tk::FileDialogRequest& request) {
    if (useDefault) {
        return DefaultConfigPath(driver);
    }
    return tk::FileDialog(owner, request);
}

// Opens a new temporary file beside path for a save's new contents: a name no other file has (a name taken,
// by another save or by a file of the user's, is never overwritten).
platform::Status OpenPendingFile(const std::string& path, std::string* pending, platform::File& file) {
    constexpr int kAttempts = 16;
    platform::Status status = platform::kErrorFileExists;
    for (int attempt = 0; attempt < kAttempts && status == platform::kErrorFileExists; ++attempt) {
        *pending = platform::NextTemporaryName(path);
        status = platform::OpenFile(*pending, platform::FileMode::CreateNew, file);
    }
    return status;
}

// Removes the temporary files beside path that saves of it left when their process ended before the save
// did (killed between its write and its rename): those whose process no longer runs. A save in progress in
// another process keeps its own.
void RemoveLeftTemporaries(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos) {
        return;
    }
    const std::string folder = path.substr(0, slash);
    const std::string own = path.substr(slash + 1);
    // The short form names no file of its own: a save uses it only where the long form would be too long.
    const bool shortForm = !platform::TemporaryName(path, UINT32_MAX, UINT32_MAX, 0).starts_with(path + ".");
    // A drive's own folder is "C:\"; "C:" would be the drive's current folder.
    const std::string listed = folder.size() == 2 && folder[1] == ':' ? folder + "\\" : folder;
    for (const std::string& prefix :
         shortForm ? std::vector<std::string>{own + ".", "~"} : std::vector<std::string>{own + "."}) {
        std::vector<std::string> names;
        if (platform::FindFiles(listed, prefix, &names) != platform::kSuccess) {
            continue;
        }
        for (const std::string& name : names) {
            const std::optional<std::uint32_t> process =
                platform::TemporaryNameProcess(own, name, prefix == "~");
            if (process && *process != platform::GetCurrentProcessId() &&
                !platform::ProcessRunning(*process)) {
                platform::FileRemove(folder + "\\" + name);
            }
        }
    }
}

} // namespace

std::optional<std::string> DefaultConfigPath(const core::DriverEntry& driver) {
    const std::string program = platform::GetModuleFileName();
    // Without the program's name (too long for Windows to hand over whole) there is no folder to use: a cut
    // name would name another one.
    if (program.empty()) {
        return std::nullopt;
    }
    return DefaultFilePath(program, driver.defaultConfigFile);
}

bool WriteFileSafely(const std::string& path, std::span<const char> contents) {
    std::string pending;
    platform::File file;
    if (OpenPendingFile(path, &pending, file) != platform::kSuccess) {
        return false;
    }
    const bool written =
        platform::FileWrite(file.Get(), contents.data(), contents.size()) == platform::kSuccess;
    const bool closed = platform::CloseFile(file) == platform::kSuccess;
    if (!written || !closed || platform::FileReplace(path, pending) != platform::kSuccess) {
        platform::FileRemove(pending);
        return false;
    }
    RemoveLeftTemporaries(path);
    return true;
}

void SaveSettings(const tk::CWnd* owner, const core::DriverEntry& driver, bool toDefaultFile,
                  const std::function<ConfigContents()>& contents) {
    const auto path =
        ChoosePath(owner, driver, toDefaultFile,
                   ConfigFileRequest(false, driver.suggestedFileName,
                                     tk::OFN_HIDEREADONLY | tk::OFN_OVERWRITEPROMPT | tk::OFN_FILEMUSTEXIST));
    if (!path) {
        return;
    }
    const ConfigContents shown = contents();
    const std::vector<char> file =
        BuildConfigFile(driver, shown.states, shown.traceOptions, shown.globalLoggerOptions);
    if (!WriteFileSafely(*path, file) && !toDefaultFile) {
        tk::MessageBox(owner, kCreateFailed, kSaveCaption, tk::MessageIcon::Error);
    }
}

std::optional<ConfigContents> LoadSettings(const tk::CWnd* owner, const core::DriverEntry& driver,
                                           bool fromDefaultFile) {
    const auto path =
        ChoosePath(owner, driver, fromDefaultFile,
                   ConfigFileRequest(true, "*.bqc", tk::OFN_FILEMUSTEXIST | tk::OFN_HIDEREADONLY));
    if (!path) {
        return std::nullopt;
    }
    const auto failed = [owner, fromDefaultFile](const char* text, const char* caption) {
        if (!fromDefaultFile) {
            tk::MessageBox(owner, text, caption, tk::MessageIcon::Error);
        }
        return std::nullopt;
    };

    platform::File file;
    if (platform::OpenFile(*path, platform::FileMode::Read, file) != platform::kSuccess) {
        return failed(kOpenFailed, kLoadCaption);
    }
    const auto read = [&file](void* buffer, std::size_t size, std::size_t* bytesRead) {
        return platform::FileRead(file.Get(), buffer, size, bytesRead);
    };
    std::vector<char> bytes;
    const bool wasRead = ReadUpTo(driver.fileLength, read, bytes);
    platform::CloseFile(file);
    // A file that cannot be read is reported as one that cannot be opened.
    if (!wasRead) {
        return failed(kOpenFailed, kLoadCaption);
    }

    ConfigParse parsed = ParseConfigFile(driver, bytes);
    switch (parsed.status) {
    case ConfigStatus::WrongDriver:
        return failed(kWrongDriver, kCheckCaption);
    case ConfigStatus::WrongVersion:
        return failed(kWrongVersion, kCheckCaption);
    case ConfigStatus::Ok:
        break;
    }
    return std::move(parsed.contents);
}

} // namespace config
