// What the application shell's end-to-end tests share: the program key, the default files and the lines
// that frame a run.
#pragma once

#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"

namespace shell {

inline const std::string kProgramKey = "Software\\Harlune Corporation\\Brisquel";
inline const std::string kProgramKeyPath = "HKEY_LOCAL_MACHINE\\" + kProgramKey;
inline const std::string kProgramFolder = "C:\\Program Files\\Harlune\\Brisquel\\";

inline const std::string kWelcomeOpen = "open 177 \"Harlune Brisquel \"\n";
inline const std::string kMainOpen = "open 174 \"Harlune Brisquel\"\n";
inline const std::string kMainClose = "close 174 2\n";
inline const std::string kOrvalundPage = "page 108 \"Quillmount Orvalund / Solvane\"\n";
inline const std::string kKvelPage = "page 109 \"Quillmount Kvel\"\n";
inline const std::string kTorseyPage = "page 158 \"Torsey\"\n";
inline const std::string kAllTabs =
    "tabs \"Quillmount Orvalund / Solvane\" \"Quillmount Kvel\" \"Torsey\" active=0\n";

inline void SetLevel(const e2e::Machine& machine, const std::string& type, const std::string& data) {
    machine.Setup({"reg", "set", kProgramKeyPath, "ENG_LEVEL", type, data});
}

// The default configuration files on the machine, by file name.
inline std::vector<std::string> DefaultFiles(const e2e::Machine& machine) {
    std::vector<std::string> names;
    for (const std::string& file : machine.Files()) {
        if (file.starts_with(kProgramFolder) && file.ends_with("Def.bqc"))
            names.push_back(file.substr(kProgramFolder.size()));
    }
    return names;
}

// Opens the Trace Logging Options dialog of the page on top to show whether Debugger can be chosen, which it
// can in engineering mode only; cancels it again.
inline const std::string kShowDebuggerChoice = "menu 32781\nshow 1288\nkey escape\n";
inline std::string DebuggerChoice(int engineering) {
    return "open 175 \"Trace Logging Options ...\"\ncontrol 1288 enabled=" + std::to_string(engineering) +
           " checked=0 focus=0 text=\"Debugger\"\nclose 175 2\n";
}

} // namespace shell
