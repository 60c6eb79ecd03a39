/*
 * Tests trace option values in a fixed order and reports the first failure as a control to focus
 * and a text to show.
 */
#include "options/TraceOptionsChecks.h"

#include "resources/Resources.h"

namespace options {

// The first character decides: "10" passes, while "010" and "" fail.
bool IsValidCountText(std::string_view text) {
    return !text.empty() && text.front() != '0';
}

std::optional<CheckFailure> FirstFailingCheck(const core::TraceOptions& v,
                                              const std::function<bool(const std::string&)>& fileNameTest) {
    // A count is tested only when its box is ticked, so a leftover value of an unticked option
    // does not block Save.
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
    // Comes last, so fileNameTest runs only once the checks above have passed.
    if (!fileNameTest(v.baseName))
        return CheckFailure{res::kIdOptBaseName, kBaseNameNotValid};
    return std::nullopt;
}

} // namespace options
