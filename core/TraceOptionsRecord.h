// The trace options record and the Global Logger options record: texts of fields, each closed by "*".
#pragma once

#include <string>
#include <string_view>

namespace core {

// Removes the first field (the text before the first "*", and the "*") from record and returns it. Without a
// "*" the whole remaining text is the field and the record becomes empty; an empty record yields "".
std::string TakeNextField(std::string& record);

// The C library's atoi: leading white space, one optional sign, then the digits up to the first other
// character; no digits gives 0. Never overflows.
int DecimalValue(std::string_view text);

// The six level names, index = level value 0..5.
inline constexpr std::string_view kLevelNames[] = {
    "TRACE_LEVEL_NONE",    "TRACE_LEVEL_CRITICAL",    "TRACE_LEVEL_ERROR",
    "TRACE_LEVEL_WARNING", "TRACE_LEVEL_INFORMATION", "TRACE_LEVEL_VERBOSE",
};
// The value of the first level name that text begins with (in the order above), or -1 when none.
int LevelOfName(std::string_view text);

// Forms a record field by field: flags as "1*" / "0*" (non-zero is on), texts followed by "*".
class RecordWriter {
public:
    RecordWriter& Flag(int value);
    RecordWriter& Text(std::string_view text);
    const std::string& Record() const { return record_; }

private:
    std::string record_;
};

} // namespace core
