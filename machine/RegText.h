// regedit's text format of a registry export: "REGEDIT4" (ANSI) and "Windows Registry Editor Version 5.00"
// (UTF-16LE with a byte-order mark as regedit writes it; UTF-8 is read too).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "machine/Registry.h"

namespace machine {

// The text of the keys (paths below HKEY_LOCAL_MACHINE, "" the root) with their values, as lines ending in
// lineEnd, in the program's ANSI characters. A value holding text in another type (REG_EXPAND_SZ,
// REG_MULTI_SZ, a REG_SZ that is not one plain line) is written as hex bytes: in version 5 those of its
// UTF-16LE form, as regedit does.
std::string RegTextOf(const std::vector<RegKey>& keys, RegFormat format, std::string_view lineEnd);
// The bytes of a file: version 5 in UTF-16LE with a byte-order mark, REGEDIT4 as it is.
std::string RegFileBytes(const std::string& text, RegFormat format);

// One step of a registry file, in the file's order.
struct RegTextStep {
    enum class Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
    Kind kind = Kind::CreateKey;
    std::string key; // below HKEY_LOCAL_MACHINE, "" the root
    std::string name;
    RegValue value;
    int line = 0;
};

// Whether the first bytes of a file can begin a registry file: its header line, or the start of one (false
// as soon as they cannot, so a reader can stop there).
bool CanStartRegText(std::string_view start);

// Reads a registry file's bytes (either version, UTF-16LE or UTF-8 with or without a byte-order mark for
// version 5). Throws MachineError "fileName line N: what" at the first fault.
std::vector<RegTextStep> ReadRegText(std::string_view bytes, const std::string& fileName);

} // namespace machine
