#pragma once
// Renames one entry on disk without ever replacing another: a single atomic
// rename that fails when the target exists, also when it appeared after any
// earlier check. Nothing is copied and nothing is deleted on failure.
#include <QString>

namespace diskrename {

enum class Result { Done, TargetExists, Failed };

// from and to are full paths in the same directory (or file system).
Result renameNoReplace(const QString& from, const QString& to);
// The way renameNoReplace takes where the file system has no no-replace
// rename: a second name made only if the target is free, then the old name
// removed. Files only (folders cannot be linked).
Result renameByLink(const QString& from, const QString& to);

} // namespace diskrename
