#pragma once
// File checks shared by the data-safety operations. Failures carry the file system's
// text ("Could not {action} {path}: {reason}").

#include <filesystem>

#include "support/result.h"

namespace tovik::data_safety {

// Succeeds for a missing path and for anything that is not a symbolic link; a link
// fails with "Recovery paths cannot be symbolic links.".
Result<> check_not_symbolic_link(const std::filesystem::path& path);

// Flushes a file's or a folder's content to stable storage.
Result<> flush_to_disk(const std::filesystem::path& path);

// Fails with "A restore is already waiting for restart. Restart Tovik before changing
// backups." while "pending-restore.json" exists in `data_dir` (its content is not read).
Result<> refuse_while_restore_pending(const std::filesystem::path& data_dir);

}  // namespace tovik::data_safety
