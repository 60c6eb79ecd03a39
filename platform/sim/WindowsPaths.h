// The machine's Windows paths (machine/WindowsPaths.h), for the desktop program's file dialogs.
#pragma once

#include "machine/WindowsPaths.h"

namespace platform::sim {

using namespace ::machine;

} // namespace platform::sim
