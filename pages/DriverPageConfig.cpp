// Saving a driver page to a configuration file and loading it back.
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "config/DefaultFilePath.h"
#include "options/ProgramWide.h"
#include "pages/DriverPage.h"
#include "platform/File.h"
#include "platform/Platform.h"

namespace pages {

namespace {

constexpr const char* kSaveCaption = "Save Settings...";
constexpr const char* kLoadCaption = "Load Settings...";
constexpr const char* kCheckCaption = "Load Settings ...";
constexpr const char* kCreateFailed = "Failed to create the file\n";
constexpr const char* kOpenFailed = "Failed to open the file\n";
constexpr const char* kWrongDriver = " This configuration file is not intended for this driver!\t\n";
constexpr const char* kWrongVersion =
    " This version of the selected configuration file is not compatible with this application!\t\n";
// A new file is written beside the old one under the old name with this suffix, then takes its place.
constexpr const char* kPendingSuffix = ".tmp";

std::string DefaultConfigPath(const DriverEntry& driver) {
    return config::DefaultFilePath(platform::GetModuleFileName(), driver.defaultConfigFile);
}

tk::FileDialogRequest ConfigFileRequest(bool open, std::string_view initialName, std::uint32_t flags) {
    tk::FileDialogRequest request;
    request.open = open;
    request.filter = kConfigFileFilter;
    request.defaultExtension = kConfigFileExtension;
    request.initialName = initialName;
    request.flags = flags;
    return request;
}

// Writes contents to a new file beside path and lets it take path's place; on any failure the file at path
// is as it was and the new file is gone.
bool WriteFileSafely(const std::string& path, const std::vector<char>& contents) {
    const std::string pending = path + kPendingSuffix;
    platform::File file;
    if (file.Open(pending, platform::FileMode::Write) != platform::kSuccess) {
        return false;
    }
    const bool written = file.Write(contents.data(), contents.size()) == platform::kSuccess;
    const bool closed = file.Close() == platform::kSuccess;
    if (!written || !closed || platform::FileReplace(path, pending) != platform::kSuccess) {
        platform::FileRemove(pending);
        return false;
    }
    return true;
}

} // namespace

void CDriverPage::SaveSettings(bool toDefaultFile) {
    std::string path;
    if (toDefaultFile) {
        path = DefaultConfigPath(driver_);
    } else {
        auto chosen = tk::FileDialog(
            this, ConfigFileRequest(false, driver_.suggestedFileName,
                                    tk::OFN_HIDEREADONLY | tk::OFN_OVERWRITEPROMPT | tk::OFN_FILEMUSTEXIST));
        if (!chosen) {
            return;
        }
        path = std::move(*chosen);
    }

    // What is saved is what the page shows, applied or not.
    UpdateData(true);
    const std::vector<char> contents =
        config::BuildConfigFile(driver_, checkStates, traceOptions, options::GlobalLoggerOptions());
    if (!WriteFileSafely(path, contents) && !toDefaultFile) {
        tk::MessageBox(this, kCreateFailed, kSaveCaption, tk::MessageIcon::Error);
    }
}

void CDriverPage::LoadSettings(bool fromDefaultFile) {
    std::string path;
    if (fromDefaultFile) {
        path = DefaultConfigPath(driver_);
    } else {
        auto chosen = tk::FileDialog(
            this, ConfigFileRequest(true, "*.bqc", tk::OFN_FILEMUSTEXIST | tk::OFN_HIDEREADONLY));
        if (!chosen) {
            return;
        }
        path = std::move(*chosen);
    }
    const auto report = [this, fromDefaultFile](const char* text, const char* caption) {
        if (!fromDefaultFile) {
            tk::MessageBox(this, text, caption, tk::MessageIcon::Error);
        }
    };

    platform::File file;
    if (file.Open(path, platform::FileMode::Read) != platform::kSuccess) {
        report(kOpenFailed, kLoadCaption);
        return;
    }
    const auto read = [&file](void* buffer, std::size_t size, std::size_t* bytesRead) {
        return file.Read(buffer, size, bytesRead);
    };
    std::vector<char> bytes;
    const bool wasRead = config::ReadUpTo(driver_.fileLength, read, bytes);
    file.Close();
    // A file that cannot be read is reported as one that cannot be opened; the page keeps its state.
    if (!wasRead) {
        report(kOpenFailed, kLoadCaption);
        return;
    }

    config::ConfigParse parsed = config::ParseConfigFile(driver_, bytes);
    switch (parsed.status) {
    case config::ConfigStatus::WrongDriver:
        report(kWrongDriver, kCheckCaption);
        return;
    case config::ConfigStatus::WrongVersion:
        report(kWrongVersion, kCheckCaption);
        return;
    case config::ConfigStatus::Ok:
        break;
    }

    checkStates = std::move(parsed.contents.states);
    traceOptions = std::move(parsed.contents.traceOptions);
    options::GlobalLoggerOptions() = std::move(parsed.contents.globalLoggerOptions);
    UpdateData(false);
    if (!fromDefaultFile) {
        OnTraceFlagChanged();
    }
}

} // namespace pages
