// The operating level: the value ENG_LEVEL of the program's registry key.
#pragma once

#include <string_view>

namespace app {

inline constexpr std::string_view kProgramKey = "Software\\Harlune Corporation\\Brisquel";
inline constexpr std::string_view kOperatingLevelValue = "ENG_LEVEL";

// Opens (or creates) the program key and reads ENG_LEVEL as a decimal number. A value that does not exist is
// written as "0"; one that exists but cannot be read gives 0 and is left as it is; a key that cannot be
// opened gives 0 and writes nothing.
int ReadOperatingLevel();

} // namespace app
