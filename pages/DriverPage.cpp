/*
 * Runs one driver's page: its flag boxes, its trace session and an undo history of applied states.
 * The boxes are mirrored in checkStates_, and together with traceOptions_ they are written as one
 * record string, which serves both comparison and undo. OnTraceFlagChanged compares that string
 * with the current history entry to set the Apply and Undo buttons; a successful Apply or Global
 * Logger enable adds an entry. OnInitDialog must run first, as it creates session_ and the first
 * entry, which operations such as Start and Undo use without a test.
 */
#include "pages/DriverPage.h"

#include <utility>

#include "config/SaveLoad.h"
#include "core/OptionsRecords.h"
#include "core/TraceFlagTables.h"
#include "options/ProgramWide.h"
#include "options/TraceOptionsDlg.h"
#include "resources/Resources.h"

namespace pages {

namespace {

constexpr std::string_view kApplyCaption = "Apply Changes";
constexpr std::string_view kStartCaption = "Start Trace Logging";
constexpr std::string_view kStopCaption = "Stop Trace Logging";

std::string Concat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const auto part : parts)
        text += part;
    return text;
}

// A message of the page itself, shown over the page.
tracing::Message PageMessage(std::string_view caption, tk::MessageIcon icon, std::string text) {
    return {std::string(caption), icon, std::move(text), true};
}

} // namespace

// checkStates_ gets one element per box here. DoDataExchange walks both lists by the same index,
// so their sizes must stay equal.
CDriverPage::CDriverPage(const core::DriverEntry& driver)
    : tk::CPropertyPage(driver.pageDialogId), driver_(driver), checkStates_(driver.flags.boxes.size(), 0) {}

CDriverPage::~CDriverPage() = default;

std::string CDriverPage::BuildPageRecord() const {
    return core::WritePageRecord(checkStates_, traceOptions_);
}

std::uint32_t CDriverPage::ComputeTraceFlags(int word) const {
    return core::ComputeTraceFlags(driver_.flags, checkStates_, word);
}

std::pair<std::uint32_t, std::uint32_t> CDriverPage::FlagWords() const {
    const std::uint32_t first = ComputeTraceFlags(0);
    // A page with one word gives it to both providers.
    return {first, driver_.flags.wordCount > 1 ? ComputeTraceFlags(1) : first};
}

// Needs a non-empty history, so it cannot be called before OnInitDialog has added the first entry.
const std::string& CDriverPage::CurrentAppliedState() const {
    return appliedHistory_[static_cast<std::size_t>(historyIndex_)];
}

// Keeps historyIndex_ at the last entry; OnUndoChanges holds to the same rule by popping an entry
// and lowering the index together.
void CDriverPage::AppendAppliedState() {
    appliedHistory_.push_back(BuildPageRecord());
    historyIndex_ = static_cast<int>(appliedHistory_.size()) - 1;
}

const tracing::Outcome& CDriverPage::Conclude(tracing::Outcome outcome) {
    lastOutcome_ = std::move(outcome);
    tracing::ShowMessages(*lastOutcome_, this);
    return *lastOutcome_;
}

bool CDriverPage::OnInitDialog() {
    tk::CPropertyPage::OnInitDialog(); // the controls exist, every box clear
    applyButton_.EnableWindow(false);
    undoButton_.EnableWindow(false);
    session_ = std::make_unique<tracing::CTraceSession>(driver_.index);
    // The catalogue default stands when LoadSettings gets nothing from the default file, since a
    // failed load leaves the page's state alone.
    traceOptions_ = std::string(driver_.defaultTraceOptions);
    LoadSettings(true);
    edited_ = 0;
    // The history starts after the load, so the state first shown is the earliest one that undo
    // can reach.
    appliedHistory_.clear();
    AppendAppliedState();
    return true;
}

void CDriverPage::DoDataExchange(tk::CDataExchange& dx) {
    tk::CPropertyPage::DoDataExchange(dx);
    tk::DDX_Control(dx, res::kIdUndoChanges, undoButton_);
    tk::DDX_Control(dx, res::kIdApply, applyButton_);
    const auto boxes = driver_.flags.boxes;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        tk::DDX_Check(dx, boxes[i].control, checkStates_[i]);
}

bool CDriverPage::OnCommand(int id) {
    static constexpr tk::CommandEntry<CDriverPage> kCommands[] = {
        {res::kIdApply, &CDriverPage::OnApplyChanges},
        {res::kIdUndoChanges, &CDriverPage::OnUndoChanges},
    };
    if (tk::DispatchCommand(*this, kCommands, id))
        return true;
    if (core::BoxPositionOfControl(driver_.flags, id) >= 0) {
        OnTraceFlagChanged();
        return true;
    }
    return tk::CPropertyPage::OnCommand(id);
}

void CDriverPage::OnTraceFlagChanged() {
    UpdateData(true);
    // The record covers the trace options as well as the boxes. Ticking a box and unticking it
    // gives an equal record, so Apply goes off again; Undo stays as it is above index 0, where an
    // earlier state can still be restored.
    if (BuildPageRecord() == CurrentAppliedState()) {
        applyButton_.EnableWindow(false);
        if (historyIndex_ == 0)
            undoButton_.EnableWindow(false);
    } else {
        edited_ = 1;
        applyButton_.EnableWindow(true);
        undoButton_.EnableWindow(true);
    }
}

void CDriverPage::OnApplyChanges() {
    UpdateData(true);
    Conclude(Apply());
}

tracing::Outcome CDriverPage::Apply() {
    if (!session_->Running()) {
        return tracing::Outcome::Refused(PageMessage(
            kApplyCaption, tk::MessageIcon::Information,
            Concat({"The ", driver_.messageName,
                    " trace session is not started yet!\t\nPlease start the trace logging first ...\t"})));
    }
    const std::uint32_t level = tracing::CTraceSession::ParseTraceOptions(traceOptions_).level;
    const auto [first, second] = FlagWords();
    tracing::Outcome outcome = session_->EnableProvider(session_->firstProviderGuid, 1, level, first);
    if (!outcome.Succeeded())
        return outcome;
    if (!driver_.singleProvider) {
        const tracing::Outcome secondOutcome =
            session_->EnableProvider(session_->secondProviderGuid, 1, level, second);
        outcome.Include(secondOutcome);
        if (!secondOutcome.Succeeded())
            return outcome.EndAs(tracing::Outcome::Kind::Failed); // the first provider keeps its new flags
        if (secondOutcome.Changed())
            outcome.EndAs(tracing::Outcome::Kind::Done);
    }
    // Reached only when each provider addressed here took its flags, so this entry does not stand
    // for a half-applied state.
    applyButton_.EnableWindow(false);
    AppendAppliedState();
    return outcome;
}

void CDriverPage::OnUndoChanges() {
    UpdateData(true);
    // Both tests are needed. After a step back Apply is enabled too, but edited_ is 0, so the next
    // Undo steps back again: from A, B, C the first click shows B and the second A. After an Apply
    // edited_ can still be 1, but the button is disabled, so Undo steps back there as well.
    if (applyButton_.IsWindowEnabled() && edited_) {
        // Unapplied edits: back to the current applied state.
        RestoreAppliedState(false);
        applyButton_.EnableWindow(false);
    } else {
        // Step back one applied state. The first entry stays: the history is never empty.
        RestoreAppliedState(true);
        // Popped only after the restore, which finds the earlier entry through an index that still
        // points at the later one.
        if (historyIndex_ > 0) {
            appliedHistory_.pop_back();
            --historyIndex_;
        }
        applyButton_.EnableWindow(true);
        edited_ = 0;
    }
    if (historyIndex_ <= 0)
        undoButton_.EnableWindow(false);
}

void CDriverPage::RestoreAppliedState(bool previous) {
    if (previous && historyIndex_ <= 0)
        return;
    core::PageRecord entry = core::ReadPageRecord(
        appliedHistory_[static_cast<std::size_t>(previous ? historyIndex_ - 1 : historyIndex_)],
        checkStates_.size());
    checkStates_ = std::move(entry.states);
    traceOptions_ = std::move(entry.traceOptions);
    UpdateData(false);
}

const tracing::Outcome& CDriverPage::StartTraceLogging() {
    UpdateData(true);
    return Conclude(Start());
}

tracing::Outcome CDriverPage::Start() {
    if (session_->Running()) {
        return tracing::Outcome::Refused(PageMessage(
            kStartCaption, tk::MessageIcon::Information,
            Concat({driver_.messageName, " trace session is already running ...\t\nPlease use the "
                                         "Apply button to make any changes.\t"})));
    }
    tracing::TraceSettings settings = tracing::CTraceSession::ParseTraceOptions(traceOptions_);
    // The session starts with no flags; the ticked boxes take effect only through Apply, as the
    // message below tells the user.
    settings.firstProviderFlags = 0;
    settings.secondProviderFlags = 0;
    tracing::Outcome outcome = session_->Start(settings);
    if (!outcome.Succeeded())
        return outcome;
    // Enabled even if the page equals its current applied state, because the session was started
    // with both flag words at 0.
    applyButton_.EnableWindow(true);
    return outcome.Show(PageMessage(
        kStartCaption, tk::MessageIcon::Information,
        Concat({driver_.messageName, " trace session started successfully.\t\nYou can now use the Apply "
                                     "button to enforce selected Debugging Traces.\t"})));
}

const tracing::Outcome& CDriverPage::StopTraceLogging() {
    return Conclude(Stop());
}

tracing::Outcome CDriverPage::Stop() {
    if (!session_->Running()) {
        return tracing::Outcome::Refused(
            PageMessage(kStopCaption, tk::MessageIcon::Warning,
                        Concat({driver_.messageName, " trace session is not running!\t\n"})));
    }
    tracing::Outcome outcome = session_->Stop();
    if (!outcome.Succeeded())
        return outcome;
    return outcome.Show(PageMessage(kStopCaption, tk::MessageIcon::Information,
                                    Concat({driver_.messageName, " trace session stopped successfully."})));
}

const tracing::Outcome& CDriverPage::EnableGlobalLogger() {
    UpdateData(true);
    return Conclude(EnableGlobalLoggerSettings());
}

tracing::Outcome CDriverPage::EnableGlobalLoggerSettings() {
    // The session settings come from the program-wide record, not from this page's traceOptions_;
    // only the flag words are the page's own.
    tracing::TraceSettings settings =
        tracing::CTraceSession::ParseGlobalLoggerOptions(options::GlobalLoggerOptions());
    std::tie(settings.firstProviderFlags, settings.secondProviderFlags) = FlagWords();
    tracing::Outcome outcome = session_->EnableGlobalLogger(settings);
    if (outcome.Succeeded()) {
        applyButton_.EnableWindow(false);
        AppendAppliedState();
    }
    return outcome;
}

const tracing::Outcome& CDriverPage::DisableGlobalLogger() {
    return Conclude(session_->DisableGlobalLogger());
}

void CDriverPage::ShowTraceLoggingOptions() {
    options::CTraceOptionsDlg dialog(traceOptions_, session_->Running(), this);
    if (dialog.DoModal() == tk::IDOK)
        traceOptions_ = dialog.Record();
    // New options make the page record differ from the applied one, so Apply is enabled although
    // no box has changed.
    OnTraceFlagChanged();
}

void CDriverPage::SelectAll() {
    SetAllStates(1);
}

void CDriverPage::ClearAll() {
    SetAllStates(0);
}

void CDriverPage::SetAllStates(int state) {
    for (int& s : checkStates_)
        s = state;
    // The boxes must be written first: OnTraceFlagChanged begins by reading them back, which would
    // otherwise put the old states into checkStates_ again.
    UpdateData(false);
    OnTraceFlagChanged();
}

void CDriverPage::SaveSettings(bool toDefaultFile) {
    config::SaveSettings(this, driver_, toDefaultFile, [this] {
        // What is saved is what the page shows, applied or not.
        UpdateData(true);
        return config::ConfigContents{checkStates_, traceOptions_, options::GlobalLoggerOptions()};
    });
}

bool CDriverPage::LoadSettings(bool fromDefaultFile) {
    auto loaded = config::LoadSettings(this, driver_, fromDefaultFile);
    if (!fromDefaultFile) {
        lastOutcome_ = loaded ? tracing::Outcome::Done() : tracing::Outcome::Failed();
    }
    if (!loaded) {
        return false; // the page keeps its state
    }
    checkStates_ = std::move(loaded->states);
    traceOptions_ = std::move(loaded->traceOptions);
    // This record is shared by the whole program, so a load on one page replaces it for the other
    // pages as well.
    options::GlobalLoggerOptions() = std::move(loaded->globalLoggerOptions);
    UpdateData(false);
    // OnInitDialog loads the default file before the history has an entry, and OnTraceFlagChanged
    // needs one to compare with.
    if (!fromDefaultFile) {
        OnTraceFlagChanged();
    }
    return true;
}

// The base class keeps only a reference to the catalogue entry, so the entry must outlive the
// page.
COrvalundDlg::COrvalundDlg() : CDriverPage(core::DriverByIndex(core::kOrvalundIndex)) {}

CKvelDlg::CKvelDlg() : CDriverPage(core::DriverByIndex(core::kKvelIndex)) {}

CTorseyDlg::CTorseyDlg() : CDriverPage(core::DriverByIndex(core::kTorseyIndex)) {}

} // namespace pages
