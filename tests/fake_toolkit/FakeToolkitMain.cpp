// The main of the test programs on the test backend: installs it, then runs the tests.
#include <gtest/gtest.h>

#include "FakeToolkit.h"

int main(int argc, char** argv) {
    fake::FakeBackend backend;
    const tk::BackendScope installed(backend);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
