// The log file name test of both options dialogs: a name is accepted when a file of that name can be opened.
#pragma once

#include <string>

namespace options {

// True when a file of this name can be opened for reading or, failing that, for appending. A file that the
// test itself had to create is removed again; a file that was there before is left as it was.
bool LogFileNameIsUsable(const std::string& fileName);

} // namespace options
