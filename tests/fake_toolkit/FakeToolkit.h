// The unit tests' access to the toolkit backend their main installs: the recording test backend.
#pragma once

#include "toolkit/Toolkit.h"
#include "toolkit/testing/RecordingToolkit.h"

namespace fake {

using ShownMessage = tk::testing::ShownMessage;

// The backend installed now: the test program's main installs one recording backend for the whole run.
inline tk::testing::RecordingBackend& Toolkit() {
    return dynamic_cast<tk::testing::RecordingBackend&>(tk::CurrentBackend());
}

} // namespace fake
