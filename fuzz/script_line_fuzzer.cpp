// The brisquel-script script reader on arbitrary lines: every line is read or refused with a reason, and any
// text written as a string with the script's escapes reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "toolkit/Toolkit.h"
#include "toolkit/scripted/ScriptLine.h"

namespace {

using tk::scripted::ParseScriptLine;
using tk::scripted::ScriptLineError;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        try {
            ParseScriptLine(std::string_view(input).substr(start, end - start));
        } catch (const ScriptLineError& error) {
            FUZZ_CHECK(*error.what() != '\0');
        }
        start = end + 1;
    }

    for (const char* verb : {"type 1296 ", "select 1297 ", "tab ", "file "}) {
        const auto command = ParseScriptLine(verb + tk::Quote(std::string(input)));
        FUZZ_CHECK(command.has_value());
        FUZZ_CHECK(command->text == input);
    }
    return 0;
}
