/*
 * Splits option records into fields, reads numbers and level names from such texts, and builds
 * records in the same form. Reading consumes the caller's string from the front, so fields must be
 * taken in the order they were written.
 */
#include "core/TraceOptionsRecord.h"

#include <climits>

namespace core {

std::string TakeNextField(std::string& record) {
    const std::size_t end = record.find('*');
    if (end == std::string::npos) {
        std::string field = std::move(record);
        // A moved-from string has unspecified content; clearing it guarantees the empty record
        // that ends a reading loop.
        record.clear();
        return field;
    }
    std::string field = record.substr(0, end);
    record.erase(0, end + 1);
    return field;
}

int DecimalValue(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    // Accumulate as a negative number so that INT_MIN itself is reachable; a longer run of digits stays at
    // the limit.
    long long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        value = value * 10 - (text[at] - '0');
        // Parks the value one below INT_MIN, so the next multiplication by ten cannot overflow.
        if (value < INT_MIN)
            value = INT_MIN - 1LL;
    }
    if (negative)
        return value < INT_MIN ? INT_MIN : static_cast<int>(value);
    // "2147483648" arrives as -2147483648 and becomes INT_MAX.
    return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

int LevelOfName(std::string_view text) {
    for (int level = 0; level < static_cast<int>(std::size(kLevelNames)); ++level) {
        if (text.starts_with(kLevelNames[level]))
            return level;
    }
    return -1;
}

RecordWriter& RecordWriter::Flag(int value) {
    record_ += value != 0 ? "1*" : "0*";
    return *this;
}

RecordWriter& RecordWriter::Text(std::string_view text) {
    // A "*" inside text would be read back as the end of the field.
    record_ += text;
    record_ += '*';
    return *this;
}

} // namespace core
