/*
 * Reads and writes the option records by sending a Reader or a Writer through one shared walk over
 * the fields. The Reader takes fields off the front of its remaining text and assigns them, while
 * the Writer appends them, so the two directions cannot disagree on the order. A page record has
 * no walk of its own: its check box states come first, and whatever follows them is kept whole as
 * the trace options record.
 */
#include "core/OptionsRecords.h"

#include <utility>

#include "core/TraceOptionsRecord.h"

namespace core {
namespace {

// The order of the fields, once for each record: the reader and the writer both walk it.
template <class Options, class Walker>
void WalkTraceOptions(Options& o, Walker& walk) {
    // The order of these calls is the record's format; moving one makes existing records read into
    // the wrong members.
    walk.Flag(o.logFiles);
    walk.Flag(o.debugger);
    walk.Text(o.level);
    walk.Flag(o.process);
    walk.Flag(o.thread);
    walk.Flag(o.diskIo);
    walk.Flag(o.network);
    walk.Flag(o.realTime);
    walk.Flag(o.flush);
    walk.Text(o.interval);
    walk.Flag(o.sequential);
    walk.Text(o.sequentialSize);
    walk.Flag(o.circular);
    walk.Text(o.circularSize);
    walk.Flag(o.newFile);
    walk.Text(o.newFileSize);
    walk.Text(o.baseName);
}

template <class Options, class Walker>
void WalkGlobalLoggerOptions(Options& o, Walker& walk) {
    // There is no real-time field here, so flush directly follows the kernel flags, unlike in the
    // trace options walk.
    walk.Text(o.level);
    walk.Flag(o.process);
    walk.Flag(o.thread);
    walk.Flag(o.diskIo);
    walk.Flag(o.network);
    walk.Flag(o.flush);
    walk.Text(o.flushInterval);
    walk.Text(o.fileName);
}

class Reader {
public:
    Reader(std::string record, FlagReading flags) : rest_(std::move(record)), flags_(flags) {}
    void Flag(int& value) {
        const std::string field = core::TakeNextField(rest_);
        // Decimal keeps the converted number itself, which need not be 0 or 1; ExactlyOne yields
        // only those two.
        value = flags_ == FlagReading::Decimal ? core::DecimalValue(field) : (field == "1" ? 1 : 0);
    }
    void Text(std::string& value) { value = core::TakeNextField(rest_); }
    // What the fields read so far leave.
    const std::string& Rest() const { return rest_; }

private:
    std::string rest_;
    FlagReading flags_;
};

class Writer {
public:
    void Flag(int value) { writer_.Flag(value); }
    void Text(const std::string& value) { writer_.Text(value); }
    const std::string& Record() const { return writer_.Record(); }

private:
    core::RecordWriter writer_;
};

} // namespace

TraceOptions ReadTraceOptions(std::string record, FlagReading flags) {
    // The initial values do not outlast the walk, which assigns every member. An empty record thus
    // gives empty texts, not the built-in defaults, and a caller that wants those must handle the
    // empty record itself.
    TraceOptions options;
    Reader reader(std::move(record), flags);
    WalkTraceOptions(options, reader);
    return options;
}

std::string WriteTraceOptions(const TraceOptions& options) {
    Writer writer;
    WalkTraceOptions(options, writer);
    return writer.Record();
}

GlobalLoggerOptions ReadGlobalLoggerOptions(std::string record, FlagReading flags) {
    GlobalLoggerOptions options;
    Reader reader(std::move(record), flags);
    WalkGlobalLoggerOptions(options, reader);
    return options;
}

std::string WriteGlobalLoggerOptions(const GlobalLoggerOptions& options) {
    Writer writer;
    WalkGlobalLoggerOptions(options, writer);
    return writer.Record();
}

PageRecord ReadPageRecord(std::string record, std::size_t boxCount) {
    PageRecord page;
    // boxCount alone decides where the states end. With 2, "1*0*1*0*" gives the states 1 and 0 and
    // leaves "1*0*" as the trace options; a wrong count shifts that boundary unnoticed.
    page.states.resize(boxCount);
    Reader reader(std::move(record), FlagReading::Decimal);
    for (int& state : page.states)
        reader.Flag(state);
    page.traceOptions = reader.Rest();
    return page;
}

std::string WritePageRecord(std::span<const int> states, std::string_view traceOptions) {
    Writer writer;
    for (const int state : states)
        writer.Flag(state);
    // The trace options go last and unchanged because they contain "*" themselves; only as the
    // remainder can ReadPageRecord recover them whole.
    return writer.Record() + std::string(traceOptions);
}

} // namespace core
