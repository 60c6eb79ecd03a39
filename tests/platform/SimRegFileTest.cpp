// The registry in regedit's text: export and import of both versions, through the machine and brisquel-sim.

#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "core/Ansi.h"
#include "tests/platform/SimFixture.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

// Sends registry content through regedit's text and checks that it arrives whole, or not at all
// when the text is bad. A source machine is filled and exported, a second machine in a sibling
// directory imports the text, and the two are compared key by key. Other tests import hand-written
// bytes and look at the stored values or at the line named in the MachineError. The last test does
// the same through the brisquel-sim program and its exit codes. The second machines and files lie
// beside the fixture's directory, so the tests remove them themselves.
constexpr const char* kRoot = "HKEY_LOCAL_MACHINE";

// FF FE is the byte-order mark of UTF-16LE, and each ANSI character follows as two bytes, so "R"
// becomes 52 00.
std::string Utf16(const std::string& ansi) {
    return "\xFF\xFE" + core::AnsiToUtf16le(ansi);
}

class SimRegFileTest : public simtest::SimMachineTest {
protected:
    // Every key with its values, as the machine holds them.
    std::vector<std::pair<std::string, std::vector<sim::RegValueEntry>>> Everything(const sim::Machine& m) {
        std::vector<std::pair<std::string, std::vector<sim::RegValueEntry>>> all;
        for (const auto& key : m.Keys()) {
            std::vector<sim::RegValueEntry> values;
            // Values are found by asking for each name in names_, in that order, so the result
            // does not depend on the order in which a machine keeps them. A value whose name is
            // not in the list goes unnoticed in the comparison.
            for (const auto& name : names_) {
                if (const auto value = m.Value(key, name))
                    values.push_back({name, *value});
            }
            all.emplace_back(key, std::move(values));
        }
        return all;
    }
    // Must hold each value name a test stores before Everything is called for the first time.
    std::vector<std::string> names_;
};

// Names with any characters, and values of every type, come back the same from each kind of export.
TEST_F(SimRegFileTest, ExportAndImportKeepEveryNameAndValue) {
    // Four levels below the root, with the characters that have a meaning in the text: brackets,
    // quotes and line breaks. The last name ends in a bracket of its own, directly before the one
    // that closes the key line.
    const std::string odd =
        std::string(kRoot) + "\\Software\\Odd [x] \"q\" caf\xE9 \x81\\line\nbreak\\cr\r\nlf]";
    // Chosen to be mistaken for syntax or to lose bytes. "" is the default value, written as @,
    // while "@" is an ordinary name that must stay apart from it. "=-" looks like a deletion. The
    // string without a final zero and the dword of two bytes do not fit the plain forms, yet must
    // return with their exact length.
    const std::vector<std::pair<std::string, sim::RegValue>> values = {
        {"", sim::RegString("default")},
        {"@", sim::RegString("at")},
        {"quote \" back \\ slash", sim::RegString("C:\\Dir\\\"x\"")},
        {"new\nline", sim::RegString("two\r\nlines")},
        {"cr\r", sim::RegValue{kRegSz, {'a', 'b'}}}, // no terminating zero
        {"=-", sim::RegDword(0xDEADBEEF)},
        {"short dword", sim::RegValue{kRegDword, {1, 2}}},
        {"expand", sim::RegValue{2, {'%', 'W', '%', '\\', 0xE9, 0}}},
        {"multi", sim::RegValue{7, {'a', 0, 'b', 0, 0}}},
        {"binary", sim::RegValue{3, std::vector<std::uint8_t>(100, 0xA5)}},
        {"qword", sim::RegValue{11, {1, 2, 3, 4, 5, 6, 7, 8}}},
        {"none", sim::RegValue{0, {}}},
    };
    for (const auto& [name, value] : values) {
        M().SetValue(odd, name, value);
        names_.push_back(name);
    }
    M().SetValue(std::string(kRoot) + "\\Software\\Plain", "a", sim::RegString("b"));
    M().SetValue(std::string(kRoot) + "\\Software\\Empty\\Leaf", "x", sim::RegDword(1));
    M().DeleteValue(std::string(kRoot) + "\\Software\\Empty\\Leaf", "x"); // a key without values
    names_.push_back("a");
    const auto before = Everything(M());
    // Software, three levels of the odd path, Plain, Empty and Leaf make 7; the root itself is not
    // listed.
    ASSERT_EQ(before.size(), 7u); // with the keys on the way

    // asFile selects CR LF instead of LF and, for version 5 only, UTF-16LE with its mark. The
    // other three kinds are single-byte text.
    const struct {
        sim::RegFormat format;
        bool asFile;
    } kinds[] = {{sim::RegFormat::Regedit5, true},
                 {sim::RegFormat::Regedit5, false},
                 {sim::RegFormat::Regedit4, true},
                 {sim::RegFormat::Regedit4, false}};
    for (const auto& kind : kinds) {
        const auto text = M().ExportRegistry(kRoot, kind.format, kind.asFile);
        ASSERT_TRUE(text);
        const std::string header =
            kind.format == sim::RegFormat::Regedit5 ? "Windows Registry Editor Version 5.00" : "REGEDIT4";
        const std::string lineEnd = kind.asFile ? "\r\n" : "\n";
        if (kind.format == sim::RegFormat::Regedit5 && kind.asFile)
            EXPECT_TRUE(text->starts_with(Utf16(header + lineEnd))) << "UTF-16LE with a byte-order mark";
        else
            EXPECT_TRUE(text->starts_with(header + lineEnd + lineEnd)) << *text;

        const fs::path otherDir = dir_.string() + "-other";
        // Two objects work on one directory here: the import goes through a temporary one and the
        // comparison reads through this one, so the imported content has to be visible to a
        // machine object opened earlier.
        const sim::Machine other = sim::Machine::Create(otherDir);
        sim::Machine(otherDir).ImportRegistry(*text, "export.reg");
        EXPECT_EQ(Everything(other), before) << header << (kind.asFile ? " file" : " text");
        // The next kind uses the same directory and must not find the keys of this round, or a
        // failed import could pass.
        fs::remove_all(otherDir);
    }

    // a key and its subkeys only
    const auto part =
        M().ExportRegistry(std::string(kRoot) + "\\software\\EMPTY", sim::RegFormat::Regedit4, false);
    ASSERT_TRUE(part);
    // The key was asked for as software\EMPTY, but the text carries the stored spelling. Software,
    // the parent, gets no line of its own.
    EXPECT_EQ(*part, "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Empty]\n\n[HKEY_LOCAL_"
                     "MACHINE\\Software\\Empty\\Leaf]\n\n");
    EXPECT_FALSE(M().ExportRegistry(std::string(kRoot) + "\\Missing", sim::RegFormat::Regedit5, true));
}

// A file as regedit writes it on Windows: UTF-16LE, CR LF, typed hex values over continued lines, deletions.
TEST_F(SimRegFileTest, ImportReadsRegeditsOwnFiles) {
    const std::string key = std::string(kRoot) + "\\Software\\Harlune Corporation\\Brisquel";
    M().SetValue(key, "Old", sim::RegString("goes"));
    M().SetValue(std::string(kRoot) + "\\Software\\Gone\\Sub", "x", sim::RegDword(1));
    const std::string text =
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[-HKEY_LOCAL_MACHINE\\Software\\Gone]\r\n"
        "\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Harlune Corporation\\Brisquel]\r\n"
        "@=\"default\"\r\n"
        "\"ENG_LEVEL\"=\"1\"\r\n"
        "\"Start\"=dword:00000001\r\n"
        "\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\\r\n"
        "  00,25,00,5c,00,e9,00,00,00\r\n"
        "\"Bytes\"=hex:01,02,\\\r\n"
        "  03\r\n"
        "\"Old\"=-\r\n"
        "\r\n";
    M().ImportRegistry(Utf16(text), "windows.reg");
    // Only Gone is named in the deletion line; Sub goes with it.
    EXPECT_FALSE(M().KeyExists(std::string(kRoot) + "\\Software\\Gone"));
    EXPECT_FALSE(M().KeyExists(std::string(kRoot) + "\\Software\\Gone\\Sub"));
    EXPECT_EQ(M().Value(key, ""), sim::RegString("default"));
    EXPECT_EQ(M().Value(key, "eng_level"), sim::RegString("1"));
    EXPECT_EQ(M().Value(key, "Start"), sim::RegDword(1));
    // Version 5 writes hex(2) as UTF-16 units: 25,00 is one "%". The 30 bytes in the file
    // therefore become 15 stored bytes, the final 00,00 being the single terminating zero. The
    // blanks that open the continued line do not count.
    EXPECT_EQ(
        M().Value(key, "Path"),
        (sim::RegValue{2, {'%', 'S', 'y', 's', 't', 'e', 'm', 'R', 'o', 'o', 't', '%', '\\', 0xE9, 0}}));
    EXPECT_EQ(M().Value(key, "Bytes"), (sim::RegValue{3, {1, 2, 3}}));
    EXPECT_FALSE(M().Value(key, "Old"));

    // the same file in REGEDIT4 with LF line ends and ANSI hex(2) bytes
    std::string four = text;
    four.replace(0, std::string("Windows Registry Editor Version 5.00").size(), "REGEDIT4");
    // The cut runs from hex(2): to the line end before "Bytes", so the continued line is replaced
    // too. Under the REGEDIT4 header each hex byte stands for itself, and 41,42,00 is stored as
    // three bytes.
    const std::size_t at = four.find("hex(2):");
    four.replace(at, four.find("\r\n\"Bytes\"") - at, "hex(2):41,42,00");
    const sim::Machine other = sim::Machine::Create(dir_.string() + "-four");
    sim::Machine(dir_.string() + "-four").ImportRegistry(four, "four.reg");
    EXPECT_EQ(other.Value(key, "Path"), (sim::RegValue{2, {'A', 'B', 0}}));
    fs::remove_all(dir_.string() + "-four");
}

// A damaged file is refused at its line, and nothing of it is applied.
TEST_F(SimRegFileTest, ADamagedFileChangesNothing) {
    const std::string key = std::string(kRoot) + "\\Software\\X";
    M().SetValue(key, "keep", sim::RegDword(7));
    // In the first two cases a valid deletion of "keep" comes before the damaged line, so an
    // import that applied lines while reading would lose the value. The third has a good header
    // without UTF-16 and fails only because it deletes the root itself.
    const struct {
        std::string bytes;
        const char* where;
    } cases[] = {
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\X]\n\"keep\"=-\n\"a\"=dword:xyz\n", "line 4"},
        {Utf16(
             "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"keep\"=-\r\n"
             "\"t\"=hex(2):41\r\n"),
         "line 5"}, // an odd count of UTF-16 bytes
        {"Windows Registry Editor Version 5.00\n[-HKEY_LOCAL_MACHINE]\n", "line 2"},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software]\n", "line 2"},
        {"\xFF\xFE\x41", "line 1"},
        {"", "line 1"},
    };
    for (const auto& c : cases) {
        try {
            M().ImportRegistry(c.bytes, "bad.reg");
            ADD_FAILURE() << "accepted: " << c.bytes;
        } catch (const sim::MachineError& error) {
            EXPECT_TRUE(std::string(error.what()).starts_with(std::string("bad.reg ") + c.where + ": "))
                << error.what();
        }
        // Runs whether the import threw or not, since ADD_FAILURE lets the loop go on.
        EXPECT_EQ(M().Value(key, "keep"), sim::RegDword(7));
    }
}

// What Windows would refuse is refused at its line, with nothing of the file applied; what it allows is read,
// also where a value runs on over many lines.
TEST_F(SimRegFileTest, AFileBeyondWindowsLimitsIsRefusedAtItsLine) {
    // The root is not counted as a level: with 512 times "\k" the path is accepted, with one more
    // it is refused.
    std::string deepest = kRoot;
    for (int level = 0; level < 512; ++level)
        deepest += "\\k";
    // Puts each byte on a line of its own; the last one has no comma and no backslash, which ends
    // the value. The count must be at least 1, or the first line would continue into nothing.
    const auto hexLines = [](std::size_t bytes) {
        std::string text = "\"Bytes\"=hex:\\\n";
        for (std::size_t i = 0; i < bytes; ++i)
            text += i + 1 < bytes ? "  41,\\\n" : "  41\n";
        return text;
    };
    const struct {
        std::string body;
        const char* where; // nullptr: accepted
    } cases[] = {
        {"[" + deepest + "]\n", nullptr},
        {"\n[" + deepest + "\\k]\n", "line 3"},
        {"[HKEY_LOCAL_MACHINE\\" + std::string(255, 'n') + "]\n", nullptr},
        {"[HKEY_LOCAL_MACHINE\\" + std::string(256, 'n') + "]\n", "line 2"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"" + std::string(16383, 'v') + "\"=dword:1\n", nullptr},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"" + std::string(16384, 'v') + "\"=dword:1\n", "line 3"},
        {"[HKEY_LOCAL_MACHINE\\A]\n" + hexLines(1024 * 1024), nullptr},
        {"[HKEY_LOCAL_MACHINE\\A]\n" + hexLines(1024 * 1024 + 1), "line 1048580"},
        {"[HKEY_LOCAL_MACHINE\\A]\n\"Text\"=\"" + std::string(1024 * 1024 + 1, 't') + "\"\n", "line 3"},
    };
    for (const auto& c : cases) {
        const std::string file = "REGEDIT4\n" + c.body;
        // Accepted cases leave keys behind, and the check for an empty machine after a refusal
        // needs a fresh start.
        Reset({});
        try {
            M().ImportRegistry(file, "limits.reg");
            EXPECT_EQ(c.where, nullptr) << "accepted: " << c.body.substr(0, 80);
        } catch (const sim::MachineError& error) {
            ASSERT_NE(c.where, nullptr) << error.what();
            EXPECT_TRUE(std::string(error.what()).starts_with(std::string("limits.reg ") + c.where + ": "))
                << error.what();
            EXPECT_TRUE(M().Keys().empty());
        }
    }
    // The comma may also open the continued line instead of closing the line before.
    M().ImportRegistry("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n" + hexLines(3) + "\"Split\"=hex:41\\\n  ,42\n",
                       "ok.reg");
    EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\A", "Bytes"), (sim::RegValue{3, {0x41, 0x41, 0x41}}));
    EXPECT_EQ(M().Value("HKEY_LOCAL_MACHINE\\A", "Split"), (sim::RegValue{3, {0x41, 0x42}}));
}

// Binary mode keeps the bytes as they are, so line ends and the byte-order mark can be compared. A
// file that cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The arguments reach the shell unchanged, so callers put quotes around paths and key names;
// backslashes would be lost otherwise. Error output is dropped, and -1 means that the shell did
// not exit normally.
int RunSim(const std::string& arguments) {
    const int status =
        std::system((std::string("'") + BRISQUEL_SIM_PATH + "' " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SimRegFileTest, BrisquelSimExportsAndImports) {
    M().SetValue(std::string(kRoot) + "\\Software\\A", "v", sim::RegString("x"));
    const std::string machine = "--machine '" + dir_.string() + "'";
    const fs::path file = dir_.string() + ".reg";
    ASSERT_EQ(RunSim(machine + " reg export 'HKEY_LOCAL_MACHINE\\Software' --file '" + file.string() + "'"),
              0);
    EXPECT_EQ(ReadBytes(file),
              Utf16("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software]\r\n\r\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\A]\r\n\"v\"=\"x\"\r\n\r\n"));
    // Writes over the UTF-16 file from before. No key is named, and the export still has to hold
    // Software\A, because the import into the other machine reads this file.
    ASSERT_EQ(RunSim(machine + " reg export --regedit4 --file '" + file.string() + "'"), 0);
    EXPECT_TRUE(ReadBytes(file).starts_with("REGEDIT4\r\n"));

    const fs::path otherDir = dir_.string() + "-other";
    const std::string other = "--machine '" + otherDir.string() + "'";
    ASSERT_EQ(RunSim(other + " init"), 0);
    ASSERT_EQ(RunSim(other + " reg import '" + file.string() + "'"), 0);
    EXPECT_EQ(sim::Machine(otherDir).Value(std::string(kRoot) + "\\Software\\A", "v"), sim::RegString("x"));

    EXPECT_EQ(RunSim(machine + " reg export 'HKEY_LOCAL_MACHINE\\Missing'"), 1);
    EXPECT_EQ(RunSim(machine + " reg import '" + dir_.string() + "-missing.reg'"), 1);
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the program reads it.
    std::ofstream(file, std::ios::trunc) << "REGEDIT4\n[HKEY_LOCAL_MACHINE\\B]\n\"a\"=nonsense\n";
    EXPECT_EQ(RunSim(other + " reg import '" + file.string() + "'"), 1);
    // A command without its file argument gives 2, whereas a missing key, a missing file or a
    // damaged text gives 1.
    EXPECT_EQ(RunSim(machine + " reg import"), 2);
    fs::remove_all(otherDir);
    fs::remove(file);
}

} // namespace
