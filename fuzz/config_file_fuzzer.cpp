// A configuration file of arbitrary bytes, loaded into each driver page: by the user (Load Settings) and as
// the page's default file at its start. A file the page accepts is taken exactly as it stands and comes back
// the same through Save Settings (its records cut to what a file keeps); a file it refuses changes nothing
// and is reported to the user, and never at the page's start.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "core/TraceFlagTables.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMachine.h"
#include "fuzz/FuzzPages.h"
#include "options/ProgramWide.h"
#include "toolkit/testing/RecordingToolkit.h"

namespace {

constexpr const char* kUserFile = "C:\\Fuzz.bqc";
constexpr const char* kSavedFile = "C:\\Again.bqc";
constexpr const char* kClearedFile = "C:\\Cleared.bqc";

struct PageState {
    std::vector<int> shown; // the boxes as the user sees them
    std::string traceOptions;
    std::string globalLogger;
    bool operator==(const PageState&) const = default;
};

PageState StateOf(const pages::CDriverPage& page) {
    PageState state;
    for (const core::TraceFlagBox& box : page.Driver().flags.boxes)
        state.shown.push_back(page.IsDlgButtonChecked(box.control) != 0 ? 1 : 0);
    state.traceOptions = page.TraceOptionsRecord();
    state.globalLogger = options::GlobalLoggerOptions();
    return state;
}

std::vector<int> OnOff(const std::vector<int>& states) {
    std::vector<int> onOff;
    for (const int state : states)
        onOff.push_back(state != 0 ? 1 : 0);
    return onOff;
}

// The user's Load Settings, choosing path in the file dialog; the messages shown before are forgotten.
void LoadByTheUser(tk::testing::RecordingBackend& toolkit, pages::CDriverPage& page, const char* path) {
    toolkit.Reset();
    toolkit.fileAnswers.push_back(path);
    page.LoadSettings(false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tk::testing::RecordingBackend toolkit;
    const tk::BackendScope installed(toolkit);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    for (pages::CDriverPage* page : fuzz::Pages()) {
        const core::DriverEntry& driver = page->Driver();
        const config::ConfigParse parsed =
            config::ParseConfigFile(driver, std::span(bytes.data(), bytes.size()));

        FUZZ_CHECK(fuzz::WriteMachineFile(kUserFile, bytes));
        const PageState before = StateOf(*page);
        LoadByTheUser(toolkit, *page, kUserFile);
        const PageState after = StateOf(*page);
        if (parsed.status != config::ConfigStatus::Ok) {
            FUZZ_CHECK(toolkit.messages.size() == 1);
            FUZZ_CHECK(after == before);
        } else {
            FUZZ_CHECK(toolkit.messages.size() == 0);
            FUZZ_CHECK(after.shown == OnOff(parsed.contents.states));
            FUZZ_CHECK(page->CheckStates() == after.shown);
            FUZZ_CHECK(after.traceOptions == parsed.contents.traceOptions);
            FUZZ_CHECK(after.globalLogger == parsed.contents.globalLoggerOptions);

            // Saved and loaded again: the same boxes and the records' first characters.
            toolkit.Reset();
            toolkit.fileAnswers.push_back(kSavedFile);
            page->SaveSettings(false);
            FUZZ_CHECK(toolkit.messages.size() == 0);
            // Cleared first by a file with no box ticked and empty records, so that what comes back is the
            // saved file's.
            page->ClearAll();
            const std::vector<char> cleared =
                config::BuildConfigFile(driver, std::vector<int>(driver.flags.boxes.size(), 0), "", "");
            FUZZ_CHECK(fuzz::WriteMachineFile(kClearedFile, std::string(cleared.begin(), cleared.end())));
            LoadByTheUser(toolkit, *page, kClearedFile);
            FUZZ_CHECK(toolkit.messages.size() == 0);
            FUZZ_CHECK(page->TraceOptionsRecord().empty() && options::GlobalLoggerOptions().empty());
            LoadByTheUser(toolkit, *page, kSavedFile);
            const PageState again = StateOf(*page);
            FUZZ_CHECK(toolkit.messages.size() == 0);
            FUZZ_CHECK(again.shown == after.shown);
            FUZZ_CHECK(again.traceOptions == after.traceOptions.substr(0, config::kStoredRecordLength));
            FUZZ_CHECK(again.globalLogger == after.globalLogger.substr(0, config::kStoredRecordLength));
        }

        // The same bytes as the page's default file: never a message.
        const std::string defaultFile =
            std::string("C:\\Program Files\\Harlune\\Brisquel\\") + std::string(driver.defaultConfigFile);
        FUZZ_CHECK(fuzz::WriteMachineFile(defaultFile, bytes));
        toolkit.Reset();
        page->LoadSettings(true);
        FUZZ_CHECK(toolkit.messages.size() == 0);
    }
    return 0;
}
