#pragma once
// The small file operations that backups and restores share. They refuse symbolic links,
// never overwrite with a copy, and write recovery records by a flushed temporary file
// and a rename. Failures carry the file system's text ("Could not {action} {path}:
// {reason}"). They keep no state and take no lock; any thread.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::data_safety {

inline constexpr const char* symbolic_link_text = "Recovery paths cannot be symbolic links.";

// Succeeds for a missing path and for anything that is not a symbolic link; a link
// (also one whose target is missing) fails with symbolic_link_text.
Result<> check_not_symbolic_link(const std::filesystem::path& path);

// The plain names of a relative path joined by "/". Only "/" separates ("\" belongs to
// the name); empty parts and "." parts after the first are ignored. Fails with "Invalid backup file path"
// (a root, a leading ".", a ".."), "Unreadable backup filename" (not UTF-8) or "Backup
// file identity is missing" (no part).
Result<std::string> backup_relative_path(std::string_view relative);

// The canonical full path of `relative` inside `folder`, links followed; the file must
// exist. Fails with "Invalid backup file path", with "Backup file escaped its folder"
// when it resolves outside the folder, or with the file system's text.
Result<std::filesystem::path> resolve_backup_file(const std::filesystem::path& folder,
                                                  std::string_view relative);

// SHA-256 of the file's bytes as 64 lower-case hexadecimal digits, read in 64 KiB pieces.
Result<std::string> file_sha256_hex(const std::filesystem::path& path);

// Copies the bytes of `source` into a new file `destination`; fails when anything is
// there already, leaving it unchanged. Nothing is flushed.
Result<> copy_new_file(const std::filesystem::path& source, const std::filesystem::path& destination);

// Creates exactly this folder; its parent must exist and nothing may be at the path.
Result<> create_new_folder(const std::filesystem::path& path);

// Flushes a file's or a folder's content to stable storage.
Result<> flush_to_disk(const std::filesystem::path& path);

// Flushes every file and folder of the tree, each folder after its content. A link
// anywhere stops it with symbolic_link_text.
Result<> flush_folder_tree(const std::filesystem::path& folder);

// Renames `from` to `to` (replacing a file there), then flushes both parent folders.
// Refuses when either path is a link, before anything moves.
Result<> durable_rename(const std::filesystem::path& from, const std::filesystem::path& to);

// Replaces `target` with the compact JSON text of `value`: the text goes whole into the
// target's ".writing" companion (a left-over one is removed first), which is flushed and
// renamed over the target; the folder is then flushed. A reader sees the complete old
// file or the complete new one.
Result<> write_recovery_json_file(const std::filesystem::path& target, const nlohmann::json& value);

// The same for a text.
Result<> write_recovery_text_file(const std::filesystem::path& target, std::string_view text);

// Reads a whole file that is at most `limit` bytes; fails with the file system's text,
// or with `too_large` (of kind ErrorKind::too_large) when more is read.
Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                    std::string_view too_large);

// Calls `visit` with each entry of `folder` in listing order; a listing failure, or the
// first failure `visit` answers, ends the walk with its text.
Result<> for_each_folder_entry(const std::filesystem::path& folder,
                               const std::function<Result<>(const std::filesystem::directory_entry&)>& visit);

// Calls `consume` with each piece of the file's bytes, 64 KiB at a time, in order.
Result<> read_file_pieces(const std::filesystem::path& path, const std::function<Result<>(std::string_view)>& consume);

// The parts of a relative path as the backup rules split it: "/" separates, empty
// parts and "." parts after the first are dropped; a leading separator gives "/" first.
std::vector<std::string> backup_path_parts(std::string_view path);

// Whether the path's attributes can be read following links; any failure counts as absence.
bool path_exists(const std::filesystem::path& path);

}  // namespace tovik::data_safety
