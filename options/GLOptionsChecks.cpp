#include "options/GLOptionsChecks.h"

#include "core/TraceOptionsRecord.h"
#include "resources/Resources.h"

namespace options {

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

std::optional<CheckFailure> FirstFailingCheck(const GlobalLoggerValues& values,
                                              const std::function<bool(const std::string&)>& fileNameTest) {
    if (values.flush != 0 && !IsValidCountText(values.flushInterval)) {
        return CheckFailure{res::kIdOptFlushInterval, kInvalidFlushInterval};
    }
    if (values.fileName.find('.') == std::string::npos) {
        return CheckFailure{res::kIdOptBaseName, kFileNeedsExtension};
    }
    if (!fileNameTest(values.fileName)) {
        return CheckFailure{res::kIdOptBaseName, kBaseNameNotValid};
    }
    return std::nullopt;
}

} // namespace options
