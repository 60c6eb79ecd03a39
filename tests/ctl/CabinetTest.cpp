// The support archive's cabinet, written by this build's writer and opened by the system's own extractor
// (cabextract on Linux, extrac32.exe on Windows): what support unpacks is byte for byte what was collected,
// and the digests the writer reports are those of what it stored.
#include "tools/brisquel-ctl/Cabinet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "core/Sha256.h"

namespace {

namespace fs = std::filesystem;

class CabinetTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("brisquel-cab-") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "in");
        fs::create_directories(dir_ / "out");
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / "in" / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Extracts the cabinet with the system's tool into out/; true when it succeeded. The tool's command line
    // names the folder {dir} and the cabinet {cab}.
    bool Extract(const fs::path& cabinet) {
        std::string command = BRISQUEL_CAB_EXTRACT;
        Fill(command, "{dir}", (dir_ / "out").string());
        Fill(command, "{cab}", cabinet.string());
        return std::system(command.c_str()) == 0;
    }
    static void Fill(std::string& command, const std::string& mark, const std::string& path) {
        command.replace(command.find(mark), mark.size(), "\"" + path + "\"");
    }

    fs::path dir_;
};

TEST_F(CabinetTest, WhatIsExtractedIsWhatWasWritten) {
    std::string binary;
    for (int i = 0; i < 200000; ++i) // every byte value, and more than one 32 KB block of the format
        binary += static_cast<char>((i * 131) ^ (i >> 8));
    const std::string text = "[Kvel]\r\nLevel=4\r\n";
    const std::vector<ctl::CabinetEntry> entries = {
        {"QMKvel.etl", Write("log", binary)},
        {"empty.txt", Write("empty", "")},
        {"Kvel.bqc", Write("settings", text)},
    };
    // The closing entry lists what was stored before it, as a manifest does.
    const ctl::ClosingEntry closing{"manifest.txt", [](const std::vector<ctl::StoredFile>& stored) {
                                        std::string listed;
                                        for (const ctl::StoredFile& file : stored)
                                            listed += std::to_string(file.size) + " " + file.sha256 + "\n";
                                        return listed;
                                    }};
    for (const bool compressed : {true, false}) {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        fs::remove_all(dir_ / "out");
        fs::create_directories(dir_ / "out");
        const fs::path cabinet = dir_ / "support.cab";
        std::vector<ctl::StoredFile> stored;
        ctl::CabinetOptions options;
        options.compressed = compressed;
        options.closing = &closing;
        options.stored = &stored;
        ASSERT_EQ(ctl::WriteCabinet(cabinet.string(), entries, options), "");
        ASSERT_TRUE(Extract(cabinet));
        EXPECT_EQ(Read(dir_ / "out" / "QMKvel.etl"), binary);
        EXPECT_TRUE(fs::exists(dir_ / "out" / "empty.txt"));
        EXPECT_EQ(Read(dir_ / "out" / "empty.txt"), "");
        EXPECT_EQ(Read(dir_ / "out" / "Kvel.bqc"), text);
        std::string expected;
        for (const std::string& bytes : {binary, std::string(), text}) {
            core::Sha256 digest;
            digest.Update(bytes);
            expected += std::to_string(bytes.size()) + " " + digest.FinishHex() + "\n";
        }
        EXPECT_EQ(Read(dir_ / "out" / "manifest.txt"), expected);
        ASSERT_EQ(stored.size(), entries.size());
        EXPECT_EQ(stored[0].size, binary.size());
    }
}

TEST_F(CabinetTest, AMissingSourceOrAnUnwritablePlaceIsAReasonNamingIt) {
    const std::string missing = (dir_ / "in" / "gone.etl").string();
    const std::string reason = ctl::WriteCabinet((dir_ / "a.cab").string(), {{"gone.etl", missing}});
    EXPECT_NE(reason.find("gone.etl"), std::string::npos) << reason;

    const std::string nowhere = (dir_ / "no such folder" / "b.cab").string();
    const std::string noPlace = ctl::WriteCabinet(nowhere, {{"x.txt", Write("x", "x")}});
    EXPECT_NE(noPlace.find("b.cab"), std::string::npos) << noPlace;
}

} // namespace
