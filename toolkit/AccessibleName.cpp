// The texts of a window's controls as the user sees them, and the names a screen reader announces for them.
#include <cstddef>
#include <string>

#include "toolkit/Toolkit.h"

namespace tk {
namespace {

using res::ControlKind;
using res::ControlTemplate;

bool IsLabel(const ControlTemplate& control) {
    return (control.kind == ControlKind::Static || control.kind == ControlKind::CheckBox) &&
           !control.text.empty();
}

bool OverlapVertically(const ControlTemplate& a, const ControlTemplate& b) {
    return a.y < b.y + b.cy && b.y < a.y + a.cy;
}

bool OverlapHorizontally(const ControlTemplate& a, const ControlTemplate& b) {
    return a.x < b.x + b.cx && b.x < a.x + a.cx;
}

} // namespace

std::string ShownText(const std::string& text) {
    std::string shown;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

std::string AccessibleName(const res::DialogTemplate& tmpl, std::size_t index) {
    const ControlTemplate& control = tmpl.controls.at(index);
    if (control.kind != ControlKind::Edit && control.kind != ControlKind::ComboBox)
        return ShownText(control.text);
    // A field's label: the nearest one ending left of it on its line, else the nearest one above it.
    const ControlTemplate* left = nullptr;
    const ControlTemplate* above = nullptr;
    for (const ControlTemplate& label : tmpl.controls) {
        if (!IsLabel(label))
            continue;
        if (OverlapVertically(label, control) && label.x + label.cx <= control.x + 2) {
            if (!left || label.x + label.cx > left->x + left->cx)
                left = &label;
        } else if (OverlapHorizontally(label, control) && label.y + label.cy <= control.y) {
            if (!above || label.y + label.cy > above->y + above->cy)
                above = &label;
        }
    }
    const ControlTemplate* label = left ? left : above;
    return label ? ShownText(label->text) : std::string();
}

} // namespace tk
