// The registry of the simulated machine: Windows' results through the platform calls, and its .reg file.

#include <fstream>

#include "machine/Registry.h"
#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;

// Checks the simulated registry from two sides: the program's platform calls with their Windows
// result codes, and the machine object that shows what was really stored. Tests open keys with
// Open, write strings with SetText, and then compare through M(), which takes full paths beginning
// with HKEY_LOCAL_MACHINE where the calls take a root handle and a path below it. Refused calls
// are followed by a look at the machine to show that nothing changed. The tests at the end need no
// machine: they turn a Registry into text and back, and check which line an error names.
class SimRegistryTest : public simtest::SimMachineTest {
protected:
    // Creates the key or opens the one already there. A failure is recorded but does not stop the
    // test, and the handle returned is whatever the call left, 0 at first.
    RegKeyHandle Open(const std::string& subKey, std::uint32_t access = kKeyAllAccess,
                      RegKeyHandle parent = kHKeyLocalMachine) {
        RegKeyHandle key = 0;
        EXPECT_EQ(RegCreateKeyEx(parent, subKey, kRegOptionNonVolatile, access, &key), 0u) << subKey;
        return key;
    }
    // The size counts the terminating zero that c_str supplies, so "0" is stored as two bytes.
    Status SetText(RegKeyHandle key, const std::string& name, const std::string& text) {
        return RegSetValueEx(key, name, kRegSz, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
    }
};

// Relative to the root handle; calls on M() need "HKEY_LOCAL_MACHINE\\" in front.
const std::string kProgramKey = "Software\\Harlune Corporation\\Brisquel";

TEST_F(SimRegistryTest, KeysCompareWithoutLetterCaseAndQueryGivesTheStoredBytes) {
    const RegKeyHandle key = Open(kProgramKey);
    ASSERT_EQ(SetText(key, "ENG_LEVEL", "0"), 0u);
    const std::uint32_t dword = 0x0A;
    ASSERT_EQ(RegSetValueEx(key, "Count", kRegDword, &dword, 4), 0u);
    EXPECT_EQ(RegCloseKey(key), 0u);
    // A closed handle is no longer known, so closing it twice is an error and not a silent
    // success.
    EXPECT_EQ(RegCloseKey(key), kErrorInvalidHandle);

    // Same key in other letter case and with a backslash at the end, which is ignored. Read access
    // is enough for the queries below.
    const RegKeyHandle again = Open("SOFTWARE\\harlune corporation\\BRISQUEL\\", kKeyRead);
    char buffer[80];
    // Starts at a value other than the expected one, so the check below shows that the call wrote
    // the type.
    std::uint32_t type = 99;
    std::uint32_t size = sizeof buffer;
    ASSERT_EQ(RegQueryValueEx(again, "eng_level", &type, buffer, &size), 0u);
    EXPECT_EQ(type, kRegSz);
    // The length 2 is given because a string built from the literal alone would stop at the first
    // zero.
    EXPECT_EQ(std::string(buffer, size), std::string("0\0", 2)); // with its terminating zero

    std::uint32_t read = 0;
    // The size is input and output: the query before left 2 in it, and with that a dword of 4
    // bytes would give kErrorMoreData.
    size = 4;
    ASSERT_EQ(RegQueryValueEx(again, "Count", &type, &read, &size), 0u);
    EXPECT_EQ(type, kRegDword);
    EXPECT_EQ(read, 0x0Au);

    // the key keeps the letter case it was created with
    EXPECT_EQ(M().Keys(),
              (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\Software",
                                        "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation",
                                        "HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel"}));
    EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\" + kProgramKey, "Count"), sim::RegDword(10));
}

TEST_F(SimRegistryTest, QueryResults) {
    const RegKeyHandle key = Open(kProgramKey);
    ASSERT_EQ(SetText(key, "Text", "12345"), 0u);
    char buffer[16] = {};
    // "12345" and its zero take 6 bytes, so a buffer size of 3 is too small. The call then reports
    // 6 in size and leaves the buffer untouched, with no partial copy.
    std::uint32_t size = 3;
    std::uint32_t type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, buffer, &size), kErrorMoreData);
    EXPECT_EQ(size, 6u); // the size needed
    EXPECT_EQ(buffer[0], 0);
    size = 0;
    // Without a buffer a size of 0 is no error: the call succeeds and gives the size needed.
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, nullptr, &size), 0u); // size only
    EXPECT_EQ(size, 6u);
    // Set anew because the calls before changed it.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, "Missing", &type, buffer, &size), kErrorFileNotFound);
    EXPECT_EQ(RegQueryValueEx(key, "Text", &type, buffer, nullptr), kErrorInvalidParameter);
    EXPECT_EQ(RegQueryValueEx(0x1234, "Text", &type, buffer, &size), kErrorInvalidHandle);
}

TEST_F(SimRegistryTest, SubkeysOfAnOpenKeyAndDeletingKeys) {
    // Ends in a backslash so that it serves both as a key path to open and as a prefix for the
    // subkey names below.
    const std::string gl = "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger\\";
    const RegKeyHandle key = Open(gl);
    // The parent is an open key here and not the root, so the name is resolved below that key.
    const RegKeyHandle provider = Open("E780CD10-DAAE-4CA0-A080-65371D9A8B4C", kKeyAllAccess, key);
    const std::uint32_t flags = 16;
    ASSERT_EQ(RegSetValueEx(provider, "Flags", kRegDword, &flags, 4), 0u);
    EXPECT_TRUE(M().KeyExists("HKEY_LOCAL_MACHINE\\" + gl + "E780CD10-DAAE-4CA0-A080-65371D9A8B4C"));

    // Deleting does not descend: the subkey has to go first.
    EXPECT_EQ(RegDeleteKey(kHKeyLocalMachine, "System\\CurrentControlSet\\Control\\WMI\\GlobalLogger"),
              kErrorAccessDenied); // it has a subkey
    // The name in small letters finds the key created with capitals, and the same deletion again
    // finds nothing.
    EXPECT_EQ(RegDeleteKey(kHKeyLocalMachine, gl + "e780cd10-daae-4ca0-a080-65371d9a8b4c"), 0u);
    EXPECT_EQ(RegDeleteKey(kHKeyLocalMachine, gl + "E780CD10-DAAE-4CA0-A080-65371D9A8B4C"),
              kErrorFileNotFound);
    EXPECT_FALSE(M().KeyExists("HKEY_LOCAL_MACHINE\\" + gl + "E780CD10-DAAE-4CA0-A080-65371D9A8B4C"));
    // a handle to a deleted key
    EXPECT_EQ(RegSetValueEx(provider, "Flags", kRegDword, &flags, 4), 1018u);

    EXPECT_EQ(RegDeleteValue(key, "Nothing"), kErrorFileNotFound);
    RegKeyHandle bad = 0;
    // A backslash at the start makes the path invalid, though one at the end is accepted.
    EXPECT_EQ(RegCreateKeyEx(kHKeyLocalMachine, "\\Software", 0, kKeyAllAccess, &bad), kErrorBadPathname);
}

TEST_F(SimRegistryTest, WithoutAdministratorRights) {
    // The key and its value must be made before SetAdmin(false), as creating is refused
    // afterwards.
    const RegKeyHandle existing = Open(kProgramKey);
    ASSERT_EQ(SetText(existing, "ENG_LEVEL", "1"), 0u);
    M().SetAdmin(false);

    const struct {
        const char* subKey;
        std::uint32_t access;
        Status expected;
    } opens[] = {
        {"Software\\Harlune Corporation\\Brisquel", kKeyAllAccess, kErrorAccessDenied},
        {"Software\\Harlune Corporation\\Brisquel", 0x20006 /* KEY_WRITE */, kErrorAccessDenied},
        {"Software\\Harlune Corporation\\Brisquel", kKeyRead, 0},
        {"Software\\New", kKeyRead, kErrorAccessDenied}, // creating needs the right to write
    };
    for (const auto& c : opens) {
        RegKeyHandle key = 0;
        EXPECT_EQ(RegCreateKeyEx(kHKeyLocalMachine, c.subKey, 0, c.access, &key), c.expected)
            << c.subKey << c.access;
    }
    // The handle itself opens without trouble; it is the writes through it that are refused.
    RegKeyHandle readOnly = Open(kProgramKey, kKeyRead);
    EXPECT_EQ(SetText(readOnly, "ENG_LEVEL", "0"), kErrorAccessDenied);
    EXPECT_EQ(RegDeleteValue(readOnly, "ENG_LEVEL"), kErrorAccessDenied);
    EXPECT_EQ(RegDeleteKey(kHKeyLocalMachine, kProgramKey), kErrorAccessDenied);
    char buffer[8];
    std::uint32_t size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(readOnly, "ENG_LEVEL", nullptr, buffer, &size), 0u);
    EXPECT_FALSE(M().KeyExists("HKEY_LOCAL_MACHINE\\Software\\New"));
    // Still "1" after the refused write and the two refused deletions.
    EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\" + kProgramKey, "ENG_LEVEL"), sim::RegString("1"));

    // the tracing calls as well
    simtest::TraceBlock block("C:\\a.etl");
    TraceHandle handle = 0;
    EXPECT_EQ(StartTrace(&handle, "S", block.Props()), kErrorAccessDenied);
    ASSERT_EQ(M().StartSession("Outside"), 0u); // the setting binds the program only
    simtest::TraceBlock query = simtest::QueryBlock();
    EXPECT_EQ(ControlTrace(0, "Outside", query.Props(), kEventTraceControlQuery), kErrorAccessDenied);
    // Uses the handle of a running session, so the refusal comes from the missing rights and not
    // from an unknown handle.
    EXPECT_EQ(EnableTrace(1, 1, 5, core::Guid{}, M().FindSession("Outside")->handle), kErrorAccessDenied);
}

// Windows' limits: a key name of 255 characters, 512 levels, a value name of 16,383 characters and a value of
// 1 MB; beyond them the call gives 87 and changes nothing, at them it succeeds.
TEST_F(SimRegistryTest, TheRegistryKeepsWindowsLimits) {
    // Holds no root, so 512 names joined by 511 backslashes make 1023 characters.
    std::string deepest;
    for (int level = 0; level < 512; ++level)
        deepest += (level == 0 ? "" : "\\") + std::string("k");
    const struct {
        std::string subKey;
        Status expected;
    } keys[] = {
        {"Software\\" + std::string(255, 'n'), 0},
        {"Software\\" + std::string(256, 'n'), kErrorInvalidParameter},
        {deepest, 0},
        {deepest + "\\k", kErrorInvalidParameter},
    };
    for (const auto& c : keys) {
        RegKeyHandle key = 0;
        EXPECT_EQ(RegCreateKeyEx(kHKeyLocalMachine, c.subKey, 0, kKeyAllAccess, &key), c.expected)
            << c.subKey.size();
        // Ties the result code to the content: a refused path must not exist, an accepted one
        // must.
        EXPECT_EQ(M().KeyExists("HKEY_LOCAL_MACHINE\\" + c.subKey), c.expected == 0) << c.subKey.size();
    }
    // the depth counts from the root, whichever key the path starts from
    const RegKeyHandle deep = Open(deepest.substr(0, deepest.size() - 2));
    RegKeyHandle key = 0;
    EXPECT_EQ(RegCreateKeyEx(deep, "k\\k", 0, kKeyAllAccess, &key), kErrorInvalidParameter);

    const RegKeyHandle program = Open(kProgramKey);
    // One byte longer than the limit, so that the largest case below can read its full size from
    // it.
    const std::vector<std::uint8_t> big(1024 * 1024 + 1, 0x41);
    const struct {
        std::string name;
        std::uint32_t size;
        Status expected;
    } values[] = {
        {std::string(16383, 'v'), 4, 0},
        {std::string(16384, 'w'), 4, kErrorInvalidParameter},
        {"at the limit", 1024 * 1024, 0},
        {"beyond", 1024 * 1024 + 1, kErrorInvalidParameter},
    };
    for (const auto& c : values) {
        EXPECT_EQ(RegSetValueEx(program, c.name, 3 /* REG_BINARY */, big.data(), c.size), c.expected)
            << c.name.size();
        EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\" + kProgramKey, c.name).has_value(), c.expected == 0);
    }
    // brisquel-sim's own writes keep them too
    EXPECT_THROW(
        M().SetValue("HKEY_LOCAL_MACHINE\\Software\\" + std::string(256, 'x'), "v", sim::RegDword(1)),
        sim::MachineError);
    EXPECT_THROW(M().SetValue("HKEY_LOCAL_MACHINE\\Software", std::string(16384, 'x'), sim::RegDword(1)),
                 sim::MachineError);
}

TEST(SimRegistryFile, ExportTextRoundTrip) {
    // Used directly, without a machine. Its paths begin below the root, while the text it writes
    // carries the full key names.
    sim::Registry registry;
    registry.CreateKey("Software\\Quote \"and\" back\\slash");
    registry.SetValue("Software\\Quote \"and\" back\\slash", "Name \"q\" \\",
                      sim::RegString("C:\\Dir\\\"x\""));
    registry.CreateKey("Software\\Values");
    // key names with line breaks: the blanks beside a break are the name's, not the line's
    registry.CreateKey("Software\\Ends with a blank \r\n and a line");
    registry.CreateKey("Software\\Blank, return \r \n\t tab");
    // The string without a final zero, the dword of two bytes and the line break inside a string
    // have no plain one-line form, but must come back byte for byte.
    const std::vector<std::pair<std::string, sim::RegValue>> values = {
        {"dword", sim::RegDword(10)},
        {"", sim::RegString("default")},
        {"empty", sim::RegString("")},
        {"no zero", sim::RegValue{kRegSz, {'a', 'b'}}},
        {"two lines", sim::RegString("a\r\nb")},
        {"short dword", sim::RegValue{kRegDword, {1, 2}}},
        {"binary", sim::RegValue{3, std::vector<std::uint8_t>(60, 0xA5)}},
        {"ansi", sim::RegString("caf\xE9")},
    };
    for (const auto& [name, value] : values)
        registry.SetValue("Software\\Values", name, value);

    const std::string text = registry.ToText();
    EXPECT_TRUE(text.starts_with("REGEDIT4\n"));
    // 10 is written as eight hex digits in small letters.
    EXPECT_NE(text.find("\"dword\"=dword:0000000a\n"), std::string::npos);
    // Within quotes, a quote and a backslash each get a backslash in front, in names as in values.
    EXPECT_NE(text.find("\"Name \\\"q\\\" \\\\\"=\"C:\\\\Dir\\\\\\\"x\\\"\"\n"), std::string::npos);
    EXPECT_NE(text.find("@=\"default\"\n"), std::string::npos);

    const sim::Registry back = sim::Registry::FromText(text, "registry.reg");
    // Equal text alone would not reveal something that ToText drops both times, so the values are
    // compared one by one as well.
    EXPECT_EQ(back.ToText(), text);
    for (const auto& [name, value] : values) {
        // Points into back, and is null when the value is missing; hence the fatal check before it
        // is read.
        const sim::RegValue* read = back.FindValue("SOFTWARE\\values", name);
        ASSERT_NE(read, nullptr) << name;
        EXPECT_EQ(*read, value) << name;
    }
    EXPECT_EQ(*back.FindValue("Software\\Quote \"and\" back\\slash", "Name \"q\" \\"),
              sim::RegString("C:\\Dir\\\"x\""));
    EXPECT_TRUE(back.KeyExists("Software\\Ends with a blank \r\n and a line"));
    EXPECT_TRUE(back.KeyExists("Software\\Blank, return \r \n\t tab"));
}

TEST(SimRegistryFile, DamagedTextNamesTheLine) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"", "line 1"},
        {"Windows Registry Editor Version 4\n", "line 1"},
        {"REGEDIT4\n\n\"a\"=\"b\"\n", "line 3"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\X]\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\\\\B]\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"unterminated\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:123456789\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=dword:xyz\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,0g\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=hex:01,\\\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=\"x\\y\"\n", "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"a\"=-\n", "line 3"},
        {"REGEDIT4\n[-HKEY_LOCAL_MACHINE\\A]\n", "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\nnonsense\n", "line 3"},
    };
    for (const auto& c : cases) {
        try {
            // The text is handed over directly; the path serves as the name at the start of the
            // message.
            sim::Registry::FromText(c.text, "/m/registry.reg");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const sim::MachineError& error) {
            const std::string message = error.what();
            EXPECT_TRUE(message.starts_with(std::string("/m/registry.reg ") + c.where + ": ")) << message;
            // The message has to stay on one line, even when the text at fault ends in a line
            // break.
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

} // namespace
