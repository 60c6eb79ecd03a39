#include "options/GLOptionsDlg.h"

#include <utility>

#include "options/FileNameTest.h"
#include "options/TraceOptionsChecks.h"
#include "core/TraceOptionsRecord.h"

namespace options {

namespace {

constexpr std::string_view kFileNeedsExtension = "The log file(s) needs to have an extention! (*.etl)\t";

const tk::CommandEntry<CGLOptionsDlg> kCommands[] = {
    {res::kIdOptFlush, &CGLOptionsDlg::OnFlush},
    {res::kIdOptBrowse, &CGLOptionsDlg::OnBrowse},
    {res::kIdOptSave, &CGLOptionsDlg::OnSave},
};

} // namespace

GlobalLoggerValues ReadGlobalLoggerRecord(std::string record) {
    GlobalLoggerValues values;
    if (record.empty()) {
        return values;
    }
    values.level = TakeNextField(record);
    values.process = DecimalValue(TakeNextField(record));
    values.thread = DecimalValue(TakeNextField(record));
    values.diskIo = DecimalValue(TakeNextField(record));
    values.network = DecimalValue(TakeNextField(record));
    values.flush = DecimalValue(TakeNextField(record));
    values.flushInterval = TakeNextField(record);
    values.fileName = TakeNextField(record);
    return values;
}

std::string FormGlobalLoggerRecord(const GlobalLoggerValues& values) {
    RecordWriter writer;
    writer.Text(values.level)
        .Flag(values.process)
        .Flag(values.thread)
        .Flag(values.diskIo)
        .Flag(values.network)
        .Flag(values.flush)
        .Text(values.flushInterval)
        .Text(values.fileName);
    return writer.Record();
}

GlobalLoggerCheck CheckGlobalLoggerValues(const GlobalLoggerValues& values) {
    if (values.flush != 0 && !IsValidCountText(values.flushInterval)) {
        return GlobalLoggerCheck::FlushInterval;
    }
    if (values.fileName.find('.') == std::string::npos) {
        return GlobalLoggerCheck::FileExtension;
    }
    if (!LogFileNameIsUsable(values.fileName)) {
        return GlobalLoggerCheck::FileName;
    }
    return GlobalLoggerCheck::Passed;
}

CGLOptionsDlg::CGLOptionsDlg(std::string record)
    : tk::CDialog(res::kIdGlobalLoggerOptionsDialog), record_(std::move(record)) {}

bool CGLOptionsDlg::OnInitDialog() {
    tk::CDialog::OnInitDialog();
    values_ = ReadGlobalLoggerRecord(record_);
    UpdateData(false);
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
    return true;
}

// Showing the level selects the first list entry that begins with the level text, letter case ignored; a text
// that begins none of them is shown as it is.
void CGLOptionsDlg::DoDataExchange(tk::CDataExchange& dx) {
    tk::CDialog::DoDataExchange(dx);
    DDX_CBString(dx, res::kIdOptLevel, values_.level);
    DDX_Check(dx, res::kIdOptProcess, values_.process);
    DDX_Check(dx, res::kIdOptThread, values_.thread);
    DDX_Check(dx, res::kIdOptDiskIo, values_.diskIo);
    DDX_Check(dx, res::kIdOptNetwork, values_.network);
    DDX_Check(dx, res::kIdOptFlush, values_.flush);
    DDX_Text(dx, res::kIdOptFlushInterval, values_.flushInterval);
    DDX_Text(dx, res::kIdOptBaseName, values_.fileName);
}

void CGLOptionsDlg::OnOK() {}

bool CGLOptionsDlg::OnCommand(int id) {
    return tk::DispatchCommand(*this, kCommands, id) || tk::CDialog::OnCommand(id);
}

void CGLOptionsDlg::OnFlush() {
    UpdateData(true);
    EnableControl(res::kIdOptFlushInterval, values_.flush != 0);
}

void CGLOptionsDlg::OnBrowse() {
    UpdateData(true);
    if (auto path = BrowseForLogFile(this, values_.fileName)) {
        values_.fileName = std::move(*path);
    }
    UpdateData(false);
}

void CGLOptionsDlg::OnSave() {
    UpdateData(true);
    const auto fail = [this](std::string_view text, int focus) {
        tk::MessageBox(this, std::string(text), std::string(kDataErrorCaption), tk::MessageIcon::Error);
        GotoDlgCtrl(focus);
    };
    switch (CheckGlobalLoggerValues(values_)) {
    case GlobalLoggerCheck::FlushInterval:
        fail(kInvalidFlushInterval, res::kIdOptFlushInterval);
        return;
    case GlobalLoggerCheck::FileExtension:
        fail(kFileNeedsExtension, res::kIdOptBaseName);
        return;
    case GlobalLoggerCheck::FileName:
        fail(kBaseNameNotValid, res::kIdOptBaseName);
        return;
    case GlobalLoggerCheck::Passed:
        break;
    }
    record_ = FormGlobalLoggerRecord(values_);
    EndDialog(tk::IDOK);
}

} // namespace options
