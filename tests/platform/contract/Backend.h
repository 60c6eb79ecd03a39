// The backend under the platform contract suite: the simulated machine (SimBackend.cpp) or the real Win32 API
// (Win32Backend.cpp), chosen by which of the two the test program is linked with.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace contract {

// Prepares a clean place before each test and removes what the test left afterwards.
void SetUpBackend();
void TearDownBackend();

// A folder the test may fill, as a Windows path ending in a backslash; it exists and is empty.
std::string ScratchFolder();
// The name of a device the backend can open (\\.\NAME).
std::string OpenableDevice();

// A registry key below HKEY_LOCAL_MACHINE the test may create and delete.
inline const std::string kTestKey = "Software\\Brisquel Contract";

class ContractTest : public ::testing::Test {
protected:
    void SetUp() override { SetUpBackend(); }
    void TearDown() override { TearDownBackend(); }
};

} // namespace contract
