// The Global Logger Options dialog: edits the program-wide Global Logger options record.
#pragma once

#include <string>

#include "toolkit/Toolkit.h"

namespace options {

// The Global Logger options record as the dialog shows it, field by field.
struct GlobalLoggerValues {
    std::string level = "TRACE_LEVEL_VERBOSE";
    int process = 0;
    int thread = 0;
    int diskIo = 0;
    int network = 0;
    int flush = 0;
    std::string flushInterval = "2";
    std::string fileName = "C:\\HarluneGlobalTrace.etl";
};

// The values of a record read field by field; an empty record gives the built-in values above.
GlobalLoggerValues ReadGlobalLoggerRecord(std::string record);
// The record formed from the values, in record order.
std::string FormGlobalLoggerRecord(const GlobalLoggerValues& values);

// Validation on Save, in order; the first failing check decides.
enum class GlobalLoggerCheck { Passed, FlushInterval, FileExtension, FileName };
GlobalLoggerCheck CheckGlobalLoggerValues(const GlobalLoggerValues& values);

class CGLOptionsDlg : public tk::CDialog {
public:
    // record: a copy of the program-wide Global Logger options record.
    explicit CGLOptionsDlg(std::string record);

    // The record handed back; replaced by the new record when Save succeeds.
    const std::string& Record() const { return record_; }
    const GlobalLoggerValues& Values() const { return values_; }

    bool OnInitDialog() override;
    void DoDataExchange(tk::CDataExchange& dx) override;
    void OnOK() override; // does nothing: the dialog ends accepted only through Save
    bool OnCommand(int id) override;

    // Handlers.
    void OnFlush();
    void OnBrowse();
    void OnSave();

private:
    std::string record_;
    GlobalLoggerValues values_;
};

} // namespace options
