// A message box's icon by the name the transcripts and the tools' JSON results give it.
#pragma once

#include "toolkit/Toolkit.h"

namespace tk {

inline const char* MessageIconName(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Error:
        return "error";
    case MessageIcon::Warning:
        return "warning";
    case MessageIcon::Information:
        return "information";
    case MessageIcon::None:
        break;
    }
    return "none";
}

} // namespace tk
