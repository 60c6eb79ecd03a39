// The record readers on arbitrary text: TakeNextField, both parse operations of the trace session controller
// and the restoring of a page record, with the text as its trace options, in each driver page.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "core/OptionsRecords.h"
#include "core/TraceFlagTables.h"
#include "core/TraceOptionsRecord.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzMachine.h"
#include "fuzz/FuzzPages.h"
#include "platform/TraceProperties.h"
#include "toolkit/testing/RecordingToolkit.h"
#include "tracing/TraceSession.h"

namespace {

using tracing::CTraceSession;

constexpr const char* kRecordFile = "C:\\Record.bqc";

constexpr std::uint32_t kKernelFlags = 0x1 | 0x2 | 0x100 | 0x10000;
constexpr std::uint32_t kFileModes = 0x1 | 0x2 | 0x8 | 0x100;

// Taking every field off the text gives back the text: each field with its "*", the last one maybe without.
void CheckFields(const std::string& text) {
    std::string record = text;
    std::string rebuilt;
    while (!record.empty()) {
        const bool closed = record.find('*') != std::string::npos;
        const std::size_t before = record.size();
        const std::string field = core::TakeNextField(record);
        FUZZ_CHECK(field.find('*') == std::string::npos);
        FUZZ_CHECK(record.size() + field.size() + (closed ? 1 : 0) == before);
        rebuilt += field;
        if (closed)
            rebuilt += '*';
    }
    FUZZ_CHECK(rebuilt == text);
    std::string empty;
    FUZZ_CHECK(core::TakeNextField(empty).empty() && empty.empty());
}

void CheckParses(const std::string& text) {
    const tracing::TraceSettings trace = CTraceSession::ParseTraceOptions(text);
    FUZZ_CHECK(trace.level <= 5);
    FUZZ_CHECK(trace.toDebugger <= 1);
    FUZZ_CHECK((trace.kernelFlags & ~kKernelFlags) == 0);
    FUZZ_CHECK((trace.logFileMode & ~(kFileModes | platform::kEventTraceUseGlobalSequence)) == 0);
    FUZZ_CHECK((trace.logFileMode & platform::kEventTraceUseGlobalSequence) != 0);
    FUZZ_CHECK(trace.firstProviderFlags == 0 && trace.secondProviderFlags == 0);

    const tracing::TraceSettings globalLogger = CTraceSession::ParseGlobalLoggerOptions(text);
    FUZZ_CHECK(globalLogger.level <= 5);
    FUZZ_CHECK((globalLogger.kernelFlags & ~kKernelFlags) == 0);
    FUZZ_CHECK(globalLogger.logFileMode == platform::kEventTraceUseGlobalSequence);
    FUZZ_CHECK(globalLogger.maxFileSize == 0);

    // The text as the base name of a record a dialog writes comes back as the log file name.
    std::string name = text;
    std::erase(name, '*');
    core::TraceOptions options;
    options.level = "TRACE_LEVEL_ERROR";
    options.sequential = 1;
    options.sequentialSize = "64";
    options.baseName = name;
    const tracing::TraceSettings written = CTraceSession::ParseTraceOptions(core::WriteTraceOptions(options));
    FUZZ_CHECK(written.logFileName == name);
    FUZZ_CHECK(written.level == 2 && written.maxFileSize == 64 && written.toDebugger == 0);
}

// A page record restored from the page's history. The text reaches the page as its trace options record, by
// Load Settings of a file that holds it; the Global Logger's enable adds the page record to the history, as
// Apply does. Undo of a later edit brings that record back whole, and a second Undo steps back to the entry
// before it and drops the added one, so the history is as it was.
void CheckRestore(tk::testing::RecordingBackend& toolkit, pages::CDriverPage& page, const std::string& text) {
    const core::DriverEntry& driver = page.Driver();
    const std::vector<char> file =
        config::BuildConfigFile(driver, std::vector<int>(driver.flags.boxes.size(), 0), text, "");
    const config::ConfigParse parsed = config::ParseConfigFile(driver, std::span(file.data(), file.size()));
    FUZZ_CHECK(parsed.status == config::ConfigStatus::Ok);
    FUZZ_CHECK(fuzz::WriteMachineFile(kRecordFile, std::string(file.begin(), file.end())));
    toolkit.Reset();
    toolkit.fileAnswers.push_back(kRecordFile);
    page.LoadSettings(false);
    const std::string& record = parsed.contents.traceOptions;
    FUZZ_CHECK(page.TraceOptionsRecord() == record);

    const std::vector<std::string> history = page.AppliedStates();
    const std::string applied = page.BuildPageRecord();
    page.EnableGlobalLogger();
    FUZZ_CHECK(page.AppliedStates().size() == history.size() + 1);
    FUZZ_CHECK(page.AppliedStates().back() == applied);

    page.SelectAll();
    page.OnUndoChanges();
    FUZZ_CHECK(page.TraceOptionsRecord() == record);
    FUZZ_CHECK(page.BuildPageRecord() == applied);

    page.OnUndoChanges();
    FUZZ_CHECK(page.AppliedStates() == history);
    FUZZ_CHECK(page.BuildPageRecord() == history.back());

    // With no earlier entry a step back changes nothing.
    if (page.HistoryIndex() == 0) {
        const std::string kept = page.BuildPageRecord();
        page.RestoreAppliedState(true);
        FUZZ_CHECK(page.BuildPageRecord() == kept);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static tk::testing::RecordingBackend toolkit;
    const tk::BackendScope installed(toolkit);
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckFields(text);
    CheckParses(text);
    for (pages::CDriverPage* page : fuzz::Pages())
        CheckRestore(toolkit, *page, text);
    return 0;
}
