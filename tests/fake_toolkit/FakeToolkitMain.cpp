// The main of the test programs on the recording test backend: installs it, then runs the tests.
#include <gtest/gtest.h>

#include "toolkit/testing/RecordingToolkit.h"

int main(int argc, char** argv) {
    tk::testing::RecordingBackend backend;
    backend.unanswered = [](const tk::FileDialogRequest&) {
        ADD_FAILURE() << "a file dialog was shown without a prepared answer";
    };
    const tk::BackendScope installed(backend);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
