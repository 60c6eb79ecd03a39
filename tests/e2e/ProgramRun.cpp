/*
 * Runs the command line tools as child processes and turns what they leave into values a test can
 * compare. A Machine owns one temporary folder, with the simulated machine in its "machine"
 * subfolder and a short-lived RunFolder beside it for each process. Sim and Run both end in
 * RunProcess, which sends the output to files there and reads them back once the child has ended.
 * The queries on registry and sessions start brisquel-sim show afresh, while FileSize and
 * FileContents look straight into the machine's folder.
 */
#include "tests/e2e/ProgramRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {

namespace {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X's in place, so it needs a writable string, and pattern then holds
// the name of the folder it made.
fs::path MakeTemporaryFolder(const fs::path& parent) {
    std::string pattern = (parent / "brisquel-e2e-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

} // namespace

RunFolder::RunFolder(const fs::path& parent) : path_(MakeTemporaryFolder(parent)) {}

RunFolder::~RunFolder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    fs::remove_all(path_, ignored);
}

ProcessResult RunProcess(const fs::path& program, const std::vector<std::string>& args,
                         const RunFolder& folder,
                         const std::optional<std::vector<std::string>>& environment) {
    const fs::path outPath = folder.Path() / "stdout.txt";
    const fs::path errPath = folder.Path() / "stderr.txt";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), args.begin(), args.end());
    // A copy, because the pointers below must be to writable text. An environment that is given
    // but empty becomes a list with just the closing null, so the child gets no variables at all;
    // that differs from nullopt, which hands on environ.
    std::vector<std::string> env = environment.value_or(std::vector<std::string>{});
    // Builds the null-terminated pointer list that posix_spawn expects. The pointers lead into the
    // strings of texts, so words and env must stay alive and unchanged until the spawn is done.
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (std::string& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    std::vector<char*> argv = pointers(words);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output goes to files rather than pipes, so a child that prints a lot cannot block on a full
    // pipe while the parent sits in waitpid.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + program.string());

    int status = 0;
    // A signal may interrupt the wait before the child has ended; only that case is tried again.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            throw std::runtime_error("cannot wait for " + program.string());
    }
    ProcessResult result;
    // A child killed by a signal gets 128 plus its number, as in a shell: signal 11 gives 139, so
    // it cannot pass for exit status 0.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

// Reads in binary so that no byte is translated. A file that cannot be opened gives an empty
// string, just as an empty file does.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Quotes only switch blanks on and off as separators and are dropped: a"b c"d is the one word ab
// cd. A quote left open takes in the rest of the line.
std::vector<std::string> SplitWords(std::string_view line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (const char c : line) {
        if (c == '"') {
            quoted = !quoted;
            // Marks a word even when nothing follows, so that "" yields an empty argument instead
            // of vanishing.
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(std::move(word));
            // Puts the moved-from string back into a known empty state before the next word.
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

Machine::Machine(const std::vector<std::string>& initOptions)
    : dir_(MakeTemporaryFolder(fs::temp_directory_path())) {
    std::vector<std::string> args{"init"};
    args.insert(args.end(), initOptions.begin(), initOptions.end());
    Setup(args);
}

Machine::~Machine() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
}

// The temporary RunFolder lives until the end of the return statement, by which time RunProcess
// has read both output files into the result.
ProcessResult Machine::Sim(const std::vector<std::string>& args) const {
    std::vector<std::string> all{"--machine", MachineDir().string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(BRISQUEL_SIM_PATH, all, RunFolder(dir_));
}

// The failure is not fatal: the test goes on after a refused command. Being an EXPECT, it can also
// be used from the constructor, where a fatal assertion's return would not compile.
void Machine::Setup(const std::vector<std::string>& args) const {
    const ProcessResult result = Sim(args);
    EXPECT_EQ(result.exitCode, 0) << "brisquel-sim " << ::testing::PrintToString(args) << ": " << result.err;
}

nlohmann::json Machine::Show() const {
    const ProcessResult result = Sim({"show"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    // Throws when the output is not JSON, for example when show failed and printed nothing.
    return nlohmann::json::parse(result.out);
}

nlohmann::json Machine::RegistryValue(std::string_view keyPath, std::string_view name) const {
    // Must be a copy, since Show returns a temporary that is gone after this line.
    const nlohmann::json registry = Show()["registry"];
    const std::string fullPath = "HKEY_LOCAL_MACHINE\\" + std::string(keyPath);
    const auto key = registry.find(fullPath);
    if (key == registry.end())
        return nullptr;
    const auto value = key->find(name);
    return value == key->end() ? nlohmann::json() : *value;
}

std::optional<std::string> Machine::RegistryText(std::string_view keyPath, std::string_view name) const {
    const nlohmann::json value = RegistryValue(keyPath, name);
    if (value.is_null())
        return std::nullopt;
    // Throws for a value whose data is a number, such as a REG_DWORD.
    return value["data"].get<std::string>();
}

std::vector<std::string> Machine::Files() const {
    return Show()["files"].get<std::vector<std::string>>();
}

// Only translates the name and does not look whether the file exists. The drive letter is lowered,
// but the rest keeps its case, which matters on a case-sensitive file system.
std::optional<fs::path> Machine::HostFile(std::string_view windowsPath) const {
    // "C:\Dir\f" lies in drive_c/Dir/f of the machine's folder.
    if (windowsPath.size() < 3 || windowsPath[1] != ':')
        return std::nullopt;
    std::string relative = "drive_";
    relative += static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
    for (const char c : windowsPath.substr(2))
        relative += c == '\\' ? '/' : c;
    return MachineDir() / relative;
}

std::optional<std::uintmax_t> Machine::FileSize(std::string_view windowsPath) const {
    const auto file = HostFile(windowsPath);
    std::error_code error;
    const std::uintmax_t size = file ? fs::file_size(*file, error) : 0;
    // Without a host path, size is 0 and error is unset, so file has to be tested as well.
    if (!file || error)
        return std::nullopt;
    return size;
}

std::optional<std::string> Machine::FileContents(std::string_view windowsPath) const {
    const auto file = HostFile(windowsPath);
    if (!file || !fs::is_regular_file(*file))
        return std::nullopt;
    return ReadText(*file);
}

ProcessResult Machine::Run(std::string_view script) const {
    return Run(script, BRISQUEL_SCRIPT_PATH);
}

ProcessResult Machine::Run(std::string_view script, const fs::path& runner) const {
    const RunFolder folder(dir_);
    const fs::path scriptPath = folder.Path() / "script.txt";
    // The unnamed stream is closed at the end of this statement, so the script is fully written
    // before the runner opens it.
    std::ofstream(scriptPath, std::ios::binary) << script;
    return RunProcess(runner, {"--machine", MachineDir().string(), scriptPath.string()}, folder);
}

} // namespace e2e
