// The driver pages: one shared implementation that differs only by the catalogue entry (and with it the
// flag table) of its driver.
#pragma once

#include <cstdint>
#include <memory>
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
    explicit CDriverPage(const DriverEntry& driver);
    ~CDriverPage() override;

    const DriverEntry& Driver() const { return driver_; }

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
    bool Running() const { return session_ && session_->running != 0; }

    // Operations the main window routes to the page on top.
    void StartTraceLogging();
    void StopTraceLogging();
    void EnableGlobalLogger();
    void DisableGlobalLogger();
    void ShowTraceLoggingOptions();
    void SelectAll();
    void ClearAll();
    void SaveSettings(bool toDefaultFile);
    void LoadSettings(bool fromDefaultFile);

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

private:
    // The flag words for the first and the second provider; a page with one word gives it to both.
    std::pair<std::uint32_t, std::uint32_t> FlagWords() const;
    const std::string& CurrentAppliedState() const; // the history entry at the history index
    void AppendAppliedState();                      // the page record becomes the current applied state
    void SetAllStates(int state);
    void Message(const std::string& text, std::string_view caption, tk::MessageIcon icon) const;

    const DriverEntry& driver_;
    std::vector<int> checkStates_; // one per box, in record order
    int historyIndex_ = 0;
    int edited_ = 0;
    std::vector<std::string> appliedHistory_;
    std::string traceOptions_;
    std::unique_ptr<tracing::CTraceSession> session_; // created with the page's window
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
