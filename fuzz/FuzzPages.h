// The three driver pages with their windows, in a property sheet as the main window holds them, made once
// per process on the fuzz target's machine.
#pragma once

#include <array>

#include "pages/DriverPage.h"

namespace fuzz {

// The Orvalund, Kvel and Torsey pages, each initialised (controller made, default file looked for).
std::array<pages::CDriverPage*, 3> Pages();

} // namespace fuzz
