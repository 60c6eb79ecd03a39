#include "options/TraceOptionsChecks.h"

#include "core/TraceOptionsRecord.h"
#include "resources/Resources.h"

namespace options {

TraceOptionsValues ReadTraceOptionsValues(std::string record) {
    TraceOptionsValues v;
    const auto flag = [&record] { return DecimalValue(TakeNextField(record)); };
    v.logFiles = flag();
    v.debugger = flag();
    v.level = TakeNextField(record);
    v.process = flag();
    v.thread = flag();
    v.diskIo = flag();
    v.network = flag();
    v.realTime = flag();
    v.flush = flag();
    v.interval = TakeNextField(record);
    v.sequential = flag();
    v.sequentialSize = TakeNextField(record);
    v.circular = flag();
    v.circularSize = TakeNextField(record);
    v.newFile = flag();
    v.newFileSize = TakeNextField(record);
    v.baseName = TakeNextField(record);
    return v;
}

std::string FormTraceOptionsRecord(const TraceOptionsValues& v) {
    RecordWriter writer;
    writer.Flag(v.logFiles)
        .Flag(v.debugger)
        .Text(v.level)
        .Flag(v.process)
        .Flag(v.thread)
        .Flag(v.diskIo)
        .Flag(v.network)
        .Flag(v.realTime)
        .Flag(v.flush)
        .Text(v.interval)
        .Flag(v.sequential)
        .Text(v.sequentialSize)
        .Flag(v.circular)
        .Text(v.circularSize)
        .Flag(v.newFile)
        .Text(v.newFileSize)
        .Text(v.baseName);
    return writer.Record();
}

bool IsValidCountText(std::string_view text) {
    return !text.empty() && text.front() != '0';
}

std::optional<CheckFailure> FirstFailingCheck(const TraceOptionsValues& v,
                                              const std::function<bool(const std::string&)>& fileNameTest) {
    if (v.flush && !IsValidCountText(v.interval))
        return CheckFailure{res::kIdOptFlushInterval, kInvalidFlushInterval};
    if (v.sequential && !IsValidCountText(v.sequentialSize))
        return CheckFailure{res::kIdOptSequentialSize, kInvalidMaximumFileSize};
    if (v.circular && !IsValidCountText(v.circularSize))
        return CheckFailure{res::kIdOptCircularSize, kInvalidMaximumFileSize};
    if (v.newFile && !IsValidCountText(v.newFileSize))
        return CheckFailure{res::kIdOptNewFileSize, kInvalidMaximumFileSize};
    if (v.logFiles && v.baseName.find('.') == std::string::npos)
        return CheckFailure{res::kIdOptBaseName, kBaseNameNeedsExtension};
    if (!fileNameTest(v.baseName))
        return CheckFailure{res::kIdOptBaseName, kBaseNameNotValid};
    return std::nullopt;
}

} // namespace options
