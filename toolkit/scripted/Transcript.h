// The lines of a transcript, written once for every player of scripts (brisquel-script, and the players on
// the Qt widgets and on the native Win32 dialogs): each line in the program's code page, without its line
// feed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "toolkit/Toolkit.h"

namespace tk::scripted {

// What the program shows, in the order it happens.
std::string OpenLine(const CDialog& dialog);              // open ID "CAPTION"
std::string CloseLine(const CDialog& dialog, int result); // close ID RESULT
std::string PageLine(const CPropertyPage& page);          // page ID "CAPTION"
std::string MessageLine(const std::string& text, const std::string& caption, MessageIcon icon);
std::string FileDialogLine(const FileDialogRequest& request, const std::optional<std::string>& path);

// The answers to `show`.
std::string ControlLine(int id, bool enabled, bool checked, bool focus, const std::string& text);
std::string MenuLine(int id, bool enabled, bool checked);
std::string ListLine(int id, const std::vector<std::string>& entries);
std::string TabsLine(const std::vector<std::string>& captions, int active);
std::string SysMenuLine(int id, const std::string& text);

} // namespace tk::scripted
