// The log file names of both options dialogs: the test that accepts a name when a file of that name can be
// opened, and the save-file dialog of their Browse buttons.
#pragma once

#include <optional>
#include <string>

#include "toolkit/Toolkit.h"

namespace options {

// True when a file of this name can be opened for reading or, failing that, for appending. A file that the
// test itself had to create is removed again; a file that was there before is left as it was.
bool LogFileNameIsUsable(const std::string& fileName);

// Browse: a modal save-file dialog for event trace logs that offers currentName; the chosen full path, or
// nothing when the user does not accept it.
std::optional<std::string> BrowseForLogFile(const tk::CWnd* owner, const std::string& currentName);

} // namespace options
