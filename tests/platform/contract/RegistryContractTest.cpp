// The registry calls of platform/Platform.h, as both backends must answer them.
#include <cstring>

#include "platform/Platform.h"
#include "tests/platform/contract/Backend.h"

namespace {

using namespace platform;

// Each test works below contract::kTestKey. Some leave the key and its subkeys behind, so they
// rely on the backend to give the next test a clean registry.
class RegistryContractTest : public contract::ContractTest {
protected:
    // An existing key is opened rather than refused, which lets a test reach the same key through
    // a second handle. The caller must close the handle. A failure is recorded, but the handle is
    // returned all the same.
    RegKeyHandle Create(const std::string& subKey, RegKeyHandle parent = kHKeyLocalMachine,
                        std::uint32_t access = kKeyAllAccess) {
        RegKeyHandle key = 0;
        EXPECT_EQ(RegCreateKeyEx(parent, subKey, kRegOptionNonVolatile, access, &key), kSuccess) << subKey;
        EXPECT_NE(key, 0u) << subKey;
        return key;
    }
    // The stored size includes the terminating zero: "1" takes 2 bytes and "12345" takes 6.
    static Status SetText(RegKeyHandle key, const std::string& name, const std::string& text) {
        return RegSetValueEx(key, name, kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    }
};

TEST_F(RegistryContractTest, ValuesComeBackAsTheStoredBytesWithTheirTypesAndSizes) {
    const RegKeyHandle key = Create(contract::kTestKey);
    ASSERT_EQ(SetText(key, "ENG_LEVEL", "1"), kSuccess);
    // Four different bytes, so a changed byte order would be noticed when the value is read back.
    const std::uint32_t dword = 0x0102030A;
    ASSERT_EQ(RegSetValueEx(key, "Count", kRegDword, &dword, 4), kSuccess);
    EXPECT_EQ(RegCloseKey(key), kSuccess);

    // names compare without letter case
    const RegKeyHandle again = Create("SOFTWARE\\brisquel CONTRACT", kHKeyLocalMachine, kKeyRead);
    char buffer[16];
    // The fill lets the check of buffer[2] below notice a write past the 2 stored bytes.
    std::memset(buffer, 'x', sizeof buffer);
    std::uint32_t type = 99;
    // The size goes both ways: it brings in the room in the buffer, 16, and takes back the bytes
    // stored, 2.
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(RegQueryValueEx(again, "eng_level", &type, buffer, &size), kSuccess);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(std::string(buffer, size), std::string("1\0", 2)); // with its terminating zero
    EXPECT_EQ(buffer[2], 'x');                                   // and nothing more written

    std::uint32_t read = 0;
    // The query before left 2 here, which would be too little room for the 4 bytes of this value.
    size = sizeof read;
    ASSERT_EQ(RegQueryValueEx(again, "Count", &type, &read, &size), kSuccess);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(read, 0x0102030Au);
    size = sizeof read;
    EXPECT_EQ(RegQueryValueEx(again, "Count", nullptr, &read, &size), kSuccess); // no type wanted
    EXPECT_EQ(RegCloseKey(again), kSuccess);
}

TEST_F(RegistryContractTest, QueryStatuses) {
    const RegKeyHandle key = Create(contract::kTestKey);
    ASSERT_EQ(SetText(key, "Text", "12345"), kSuccess);
    char buffer[16] = {};
    std::uint32_t type = 0;
    // Three bytes are too few for the six of "12345" and its zero, so the call reports the size
    // needed instead of succeeding.
    std::uint32_t size = 3;
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, buffer, &size), kErrorMoreData);
    EXPECT_EQ(size, 6u); // the size needed
    size = 0;
    // Without a buffer a size of 0 is no error, unlike the short buffer above: the caller asks for
    // the size first and then allocates.
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, nullptr, &size), kSuccess); // the size only
    EXPECT_EQ(size, 6u);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, "Missing", &type, buffer, &size), kErrorFileNotFound);
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, buffer, nullptr), kErrorInvalidParameter);
    EXPECT_EQ(RegCloseKey(key), kSuccess);
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, buffer, &size), kErrorInvalidHandle); // a closed key
    EXPECT_EQ(RegCloseKey(key), kErrorInvalidHandle);

    RegKeyHandle missing = 0;
    // A subkey path must not begin with a backslash, and the handle stays 0 after the refusal.
    EXPECT_EQ(RegCreateKeyEx(kHKeyLocalMachine, "\\Software", 0, kKeyAllAccess, &missing), kErrorBadPathname);
    EXPECT_EQ(missing, 0u);
}

TEST_F(RegistryContractTest, DeletingValuesAndKeys) {
    const RegKeyHandle key = Create(contract::kTestKey);
    // This handle stays open while its key is deleted further down, which the check for 1018
    // needs.
    const RegKeyHandle sub = Create("E780CD10-DAAE-4CA0-A080-65371D9A8B4C", key);
    const std::uint32_t flags = 16;
    ASSERT_EQ(RegSetValueEx(sub, "Flags", kRegDword, &flags, 4), kSuccess);

    EXPECT_EQ(RegDeleteValue(sub, "FLAGS"), kSuccess);
    // The name in capitals already removed the value, so nothing is left under the original
    // spelling.
    EXPECT_EQ(RegDeleteValue(sub, "Flags"), kErrorFileNotFound);
    std::uint32_t size = 4, read = 0;
    EXPECT_EQ(RegQueryValueEx(sub, "Flags", nullptr, &read, &size), kErrorFileNotFound);

    // A key with subkeys cannot be deleted, so keys go from the bottom up; the same call succeeds
    // at the end, once the subkey is gone.
    EXPECT_EQ(RegDeleteKey(kHKeyLocalMachine, contract::kTestKey), kErrorAccessDenied); // it has a subkey
    EXPECT_EQ(RegDeleteKey(key, "e780cd10-daae-4ca0-a080-65371d9a8b4c"), kSuccess);
    EXPECT_EQ(RegDeleteKey(key, "E780CD10-DAAE-4CA0-A080-65371D9A8B4C"), kErrorFileNotFound);
    // 1018 is ERROR_KEY_DELETED. The handle outlives its key: it can no longer write, but it must
    // still be closed, and closing succeeds.
    EXPECT_EQ(RegSetValueEx(sub, "Flags", kRegDword, &flags, 4), 1018u); // a handle to a deleted key
    EXPECT_EQ(RegCloseKey(sub), kSuccess);
    EXPECT_EQ(RegCloseKey(key), kSuccess);
    EXPECT_EQ(RegDeleteKey(kHKeyLocalMachine, contract::kTestKey), kSuccess);
}

TEST_F(RegistryContractTest, InfoOfAKeyCountsItsSubkeysAndValuesAndTellsWhenItWasWritten) {
    // A FILETIME step is 100 nanoseconds, so ten million of them make one second.
    constexpr std::uint64_t kSecond = 10'000'000; // FILETIME steps; the clocks may round
    const std::uint64_t before = GetSystemTimeAsFileTime();
    const RegKeyHandle key = Create(contract::kTestKey);
    // The subkeys are closed at once; the count below covers existing subkeys, not open ones.
    RegCloseKey(Create("First", key));
    RegCloseKey(Create("Second", key));
    ASSERT_EQ(SetText(key, "Text", "1"), kSuccess);
    const std::uint64_t after = GetSystemTimeAsFileTime();

    std::uint32_t subKeys = 99, values = 99;
    std::uint64_t written = 0;
    ASSERT_EQ(RegQueryInfoKey(key, &subKeys, &values, &written), kSuccess);
    EXPECT_EQ(subKeys, 2u);
    EXPECT_EQ(values, 1u);
    // The write time must lie between the two clock readings, with one second of tolerance on
    // either side.
    EXPECT_GE(written + kSecond, before);
    EXPECT_LE(written, after + kSecond);
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr), kSuccess); // nothing wanted

    EXPECT_EQ(RegCloseKey(key), kSuccess);
    EXPECT_EQ(RegQueryInfoKey(key, &subKeys, &values, &written), kErrorInvalidHandle);
}

} // namespace
