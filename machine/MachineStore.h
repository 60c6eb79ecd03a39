// One platform call or one tool command on the machine: a transaction on its database.
#pragma once

#include <filesystem>
#include <mutex>

#include "machine/Database.h"

namespace machine {

// The transaction lasts from construction to Commit; without Commit its changes are dropped. A write
// transaction takes the database's write lock at once, so two processes never interleave their calls; a read
// transaction sees one consistent state and lets others write meanwhile.
//
// The process keeps one open connection to the machine it used last (reopened when another machine is used,
// when the database file was made anew, and in a forked child) and runs its transactions one at a time.
class Transaction {
public:
    enum class Mode { Read, Write };

    // Throws MachineError when dir holds no usable machine.
    explicit Transaction(const std::filesystem::path& dir, Mode mode = Mode::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const std::filesystem::path& Dir() const { return dir_; }
    Database& Db() { return *database_; }
    void Commit();

private:
    std::unique_lock<std::mutex> lock_;
    std::filesystem::path dir_;
    Database* database_ = nullptr;
    bool open_ = false;
};

// Makes dir a new machine: an empty database (an existing machine's rows all go, in one transaction), the
// folders drive_c/ and drive_c/Program Files/Harlune/Brisquel/ (the drive folders there before go, with their
// files).
void WriteNewMachine(const std::filesystem::path& dir, const MachineOptions& options);

} // namespace machine
