#include "toolkit/scripted/Transcript.h"

#include "toolkit/MessageIconName.h"

namespace tk::scripted {
namespace {

const char* Flag(bool on) {
    return on ? "1" : "0";
}

} // namespace

std::string OpenLine(const CDialog& dialog) {
    return "open " + std::to_string(dialog.TemplateId()) + " " + Quote(dialog.GetWindowText());
}

std::string CloseLine(const CDialog& dialog, int result) {
    return "close " + std::to_string(dialog.TemplateId()) + " " + std::to_string(result);
}

std::string PageLine(const CPropertyPage& page) {
    return "page " + std::to_string(page.TemplateId()) + " " + Quote(page.GetWindowText());
}

std::string MessageLine(const std::string& text, const std::string& caption, MessageIcon icon) {
    return "message " + std::string(MessageIconName(icon)) + " " + Quote(caption) + " " + Quote(text);
}

std::string FileDialogLine(const FileDialogRequest& request, const std::optional<std::string>& path) {
    const std::string flags = request.flags ? FileDialogFlagNames(request.flags) : "0";
    return std::string("file-dialog ") + (request.open ? "open" : "save") + " " + Quote(request.filter) +
           " " + Quote(request.defaultExtension) + " " + Quote(request.initialName) + " " + flags + " -> " +
           (path ? Quote(*path) : "cancel");
}

std::string ControlLine(int id, bool enabled, bool checked, bool focus, const std::string& text) {
    return "control " + std::to_string(id) + " enabled=" + Flag(enabled) + " checked=" + Flag(checked) +
           " focus=" + Flag(focus) + " text=" + Quote(text);
}

std::string MenuLine(int id, bool enabled, bool checked) {
    return "menu " + std::to_string(id) + " enabled=" + Flag(enabled) + " checked=" + Flag(checked);
}

std::string ListLine(int id, const std::vector<std::string>& entries) {
    std::string line = "list " + std::to_string(id);
    for (const std::string& entry : entries)
        line += " " + Quote(entry);
    return line;
}

std::string TabsLine(const std::vector<std::string>& captions, int active) {
    std::string line = "tabs";
    for (const std::string& caption : captions)
        line += " " + Quote(caption);
    return line + " active=" + std::to_string(active);
}

std::string SysMenuLine(int id, const std::string& text) {
    return "sysmenu " + std::to_string(id) + " " + Quote(text);
}

} // namespace tk::scripted
