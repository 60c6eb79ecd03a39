// The driver pages: one shared implementation that differs only by the catalogue entry (and with it the
// flag table) of its driver.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/DriverCatalogue.h"
#include "toolkit/Toolkit.h"
#include "tracing/TraceSession.h"

namespace pages {

class CDriverPage : public tk::CPropertyPage {
public:
    explicit CDriverPage(const core::DriverEntry& driver);
    ~CDriverPage() override;

    const core::DriverEntry& Driver() const { return driver_; }

    // What the page holds, for reading: the states of its boxes (one per box, in record order) as last taken
    // from the screen, its trace options record, the applied states from the first to the current one and the
    // index of the current one, whether the user has changed the page since it opened or last stepped back to
    // an earlier applied state, and its session (none before the page has its window) and whether that runs.
    const std::vector<int>& CheckStates() const { return checkStates_; }
    const std::string& TraceOptionsRecord() const { return traceOptions_; }
    const std::vector<std::string>& AppliedStates() const { return appliedHistory_; }
    int HistoryIndex() const { return historyIndex_; }
    bool Edited() const { return edited_ != 0; }
    const tracing::CTraceSession* Session() const { return session_.get(); }
    bool Running() const { return session_ && session_->Running(); }
    // The flag words for the first and the second provider; a page with one word gives it to both.
    std::pair<std::uint32_t, std::uint32_t> FlagWords() const;

    // Operations the main window routes to the page on top. Those that act on the machine show the messages
    // of their outcome and keep it as the page's last outcome.
    const tracing::Outcome& StartTraceLogging();
    const tracing::Outcome& StopTraceLogging();
    const tracing::Outcome& EnableGlobalLogger();
    const tracing::Outcome& DisableGlobalLogger();
    void ShowTraceLoggingOptions();
    void SelectAll();
    void ClearAll();
    void SaveSettings(bool toDefaultFile);
    // True when a file was loaded. Its messages are Load Settings' own; a load the user asked for leaves as
    // the last outcome done, or failed (naming no call) when nothing was loaded.
    bool LoadSettings(bool fromDefaultFile);
    // The outcome of the latest of the operations above and of Apply; none before the first.
    const std::optional<tracing::Outcome>& LastOutcome() const { return lastOutcome_; }

    // Handlers and internal operations.
    void OnTraceFlagChanged();
    void OnApplyChanges();
    void OnUndoChanges();
    void RestoreAppliedState(bool previous);
    std::string BuildPageRecord() const;
    std::uint32_t ComputeTraceFlags(int word = 0) const;

    bool OnInitDialog() override;
    void DoDataExchange(tk::CDataExchange& dx) override;
    void OnOK() override {}
    void OnCancel() override {}
    bool OnCommand(int id) override;
    // A click on the page's own surface: the page takes the keyboard focus.
    void OnLButtonUp() override { SetFocus(); }

private:
    const std::string& CurrentAppliedState() const; // the history entry at the history index
    void AppendAppliedState();                      // the page record becomes the current applied state
    void SetAllStates(int state);
    // The operations themselves; the public ones conclude them.
    tracing::Outcome Start();
    tracing::Outcome Apply();
    tracing::Outcome Stop();
    tracing::Outcome EnableGlobalLoggerSettings();
    // The one place the page shows an outcome: its messages, in order; it becomes the last outcome.
    const tracing::Outcome& Conclude(tracing::Outcome outcome);

    const core::DriverEntry& driver_;
    std::vector<int> checkStates_; // one per box, in record order
    int historyIndex_ = 0;
    int edited_ = 0;
    std::vector<std::string> appliedHistory_;
    std::string traceOptions_;
    std::unique_ptr<tracing::CTraceSession> session_; // created with the page's window
    std::optional<tracing::Outcome> lastOutcome_;
    tk::CButton undoButton_;
    tk::CButton applyButton_;
};

class COrvalundDlg : public CDriverPage {
public:
    COrvalundDlg();
};

class CKvelDlg : public CDriverPage {
public:
    CKvelDlg();
};

class CTorseyDlg : public CDriverPage {
public:
    CTorseyDlg();
};

} // namespace pages
