// The end of a file's replacement through a backup of its old contents (ReplaceFileA with a backup name), for
// every way the replacement can end: the file's name holds either its old contents or the new ones, never
// nothing, and no backup is left behind.
#pragma once

#include <string>

#include "platform/Platform.h"

namespace platform {

inline constexpr Status kErrorUnableToRemoveReplaced = 1175;
inline constexpr Status kErrorUnableToMoveReplacement = 1176;
inline constexpr Status kErrorUnableToMoveReplacement2 = 1177;

// What the replacement needs of the file system. move(from, to) replaces an existing `to`.
template <typename Move, typename Remove, typename Exists>
struct FileSteps {
    Move move;
    Remove remove;
    Exists exists;
};
template <typename Move, typename Remove, typename Exists>
FileSteps(Move, Remove, Exists) -> FileSteps<Move, Remove, Exists>;

// Settles the result `replaced` of replacing target by replacement with backup as the backup name, and
// returns the save's status.
// - done: the backup is removed.
// - 1177: the old file was renamed to the backup name but the new one could not take its place; the new one
// is
//   moved there once more, and failing that the old one goes back.
// - 1176 and 1175: both files keep their names (with a backup name given); any other failure likewise, and
//   should the file's name be empty after all, the old contents (or, without a backup, the new) are put
//   there.
template <typename Steps>
Status SettleReplace(Status replaced, const std::string& target, const std::string& replacement,
                     const std::string& backup, const Steps& steps) {
    if (replaced == kSuccess) {
        steps.remove(backup);
        return kSuccess;
    }
    if (replaced == kErrorUnableToMoveReplacement2 && steps.move(replacement, target) == kSuccess) {
        steps.remove(backup);
        return kSuccess;
    }
    if (steps.exists(target)) {
        if (steps.exists(backup))
            steps.remove(backup);
        return replaced;
    }
    if (steps.exists(backup)) {
        steps.move(backup, target);
        return replaced;
    }
    return steps.move(replacement, target) == kSuccess ? kSuccess : replaced;
}

} // namespace platform
