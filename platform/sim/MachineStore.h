// The machine's state on disk: reading and writing machine.json and registry.reg under the machine's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/Registry.h"
#include "platform/sim/SimMachine.h"

namespace platform::sim {

inline constexpr const char* kStateFileName = "machine.json";
inline constexpr const char* kRegistryFileName = "registry.reg";
inline constexpr const char* kLockFileName = "machine.lock";

// Everything of the machine but the registry and the files.
struct MachineData {
    MachineOptions options;
    std::vector<SessionInfo> sessions;
    std::vector<Fault> faults;
    TraceHandle nextHandle = 2; // 1 is the Global Logger's; handles are never reused

    bool HasDriver(std::string_view name) const;
};

// One locked look at the machine: the lock is held from construction to destruction. The state is read when
// first asked for and written back by Commit, only the parts that were marked changed, each file replaced
// whole (a new file renamed over the old one).
//
// A process keeps the state it last read or wrote and uses it again while the machine's generation counts
// (kept in the lock file, raised by every change before its file is replaced) and the files' own stamps
// (device, inode, size, modification time) show that no other process and no person has changed the files
// since.
class Transaction {
public:
    // Throws MachineError when dir holds no machine or its state file is damaged.
    explicit Transaction(const std::filesystem::path& dir);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    MachineData& Data();
    Registry& Reg();
    void DataChanged() { dataChanged_ = true; }
    void RegistryChanged() { registryChanged_ = true; }
    // Writes what changed. Changes not committed are dropped: the next transaction reads the files again.
    void Commit();

private:
    std::filesystem::path dir_;
    int lockFd_ = -1;
    bool dataChecked_ = false;
    bool registryChecked_ = false;
    bool dataChanged_ = false;
    bool registryChanged_ = false;
};

// Creates dir when missing and writes a whole new machine into it under its lock: the two state files, and
// fresh drive folders (the drive_* folders there before go, with their files).
void WriteNewMachine(const std::filesystem::path& dir, const MachineData& data, const Registry& registry);

// The JSON texts of machine.json and of brisquel-sim show.
std::string MachineDataToJson(const MachineData& data);
MachineData MachineDataFromJson(const std::string& text, const std::string& fileName);
std::string ShowJsonText(const MachineData& data, const Registry& registry,
                         const std::vector<std::string>& files);

// The line (from 1) at which the value at a JSON pointer ("/sessions/2/name") begins in text; 0 when not
// found.
int LineOfJsonValue(const std::string& text, const std::string& pointer);

} // namespace platform::sim
