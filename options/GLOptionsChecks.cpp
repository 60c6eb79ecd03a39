/*
 * Tests the flush interval first and the file name last, stopping at the first failure.
 */
#include "options/GLOptionsChecks.h"

#include "resources/Resources.h"

namespace options {

std::optional<CheckFailure> FirstFailingCheck(const core::GlobalLoggerOptions& values,
                                              const std::function<bool(const std::string&)>& fileNameTest) {
    // An invalid interval is let through while flush is off.
    if (values.flush != 0 && !IsValidCountText(values.flushInterval)) {
        return CheckFailure{res::kIdOptFlushInterval, kInvalidFlushInterval};
    }
    if (values.fileName.find('.') == std::string::npos) {
        return CheckFailure{res::kIdOptBaseName, kFileNeedsExtension};
    }
    // Comes last because the test passed in may touch the disk.
    if (!fileNameTest(values.fileName)) {
        return CheckFailure{res::kIdOptBaseName, kBaseNameNotValid};
    }
    return std::nullopt;
}

} // namespace options
