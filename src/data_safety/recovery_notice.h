#pragma once
// The recovery notice: the text that a start which applied (or could not apply) a
// restore leaves in "recovery-notice.txt", shown to the user until acknowledged.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* recovery_notice_file = "recovery-notice.txt";

// The notice in `data_dir` exactly as written, or nothing when there is none (or its
// attributes cannot be read). A notice that cannot be read, or is not UTF-8, fails with
// the file system's text. Takes no lock.
Result<std::optional<std::string>> read_recovery_notice(const std::filesystem::path& data_dir);

// Removes the notice when its text equals `expected` byte for byte, then flushes the
// folder. Succeeds without doing anything when there is no notice. Fails with "Recovery
// information changed. Reopen Settings to review the current notice." when the text
// differs, while a restore is pending (unless a start left it for later), for a notice
// that is a symbolic link, and with the file system's text. Requires: the caller holds DataSafetyLock.
Result<> remove_recovery_notice(const std::filesystem::path& data_dir, std::string_view expected);

}  // namespace tovik::data_safety
