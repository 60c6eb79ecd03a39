// How both options dialogs refuse a value on Save: the check's message under "Data Error", then the keyboard
// focus on the control that holds the value.
#pragma once

#include "options/TraceOptionsChecks.h"
#include "toolkit/Toolkit.h"

namespace options {

void RefuseValue(tk::CDialog& dialog, const CheckFailure& failure);

} // namespace options
