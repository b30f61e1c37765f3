#pragma once
// A file written in a folder under a temporary name and given its final name only when
// complete, so that a file with the final name is never half written.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::platform {

class PendingFile {
public:
    // Creates "{folder}/.tmp" followed by six random letters and digits, exclusively (a
    // name already taken is never opened). Fails with the system's text.
    static Result<PendingFile> create_in(const std::filesystem::path& folder);
    // Creates a file in `folder` that has no name at all until it is published (Linux
    // O_TMPFILE), so a writer killed before publishing leaves nothing behind in the folder.
    // Falls back to `create_in` where the file system cannot hold unnamed files. Fails with
    // the system's text.
    static Result<PendingFile> create_unnamed_in(const std::filesystem::path& folder);

    PendingFile(PendingFile&& other) noexcept;
    PendingFile& operator=(PendingFile&&) = delete;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    // Removes the temporary file unless it was published.
    ~PendingFile();

    // Bytes go through an 8,192-byte buffer; a failed write or flush answers the system's
    // text.
    Result<> write(std::string_view bytes);
    Result<> flush();
    // Flushes, then forces the contents to disk.
    Result<> sync();
    // Gives the file `name` in its folder without replacing an existing file, and forces
    // the folder to disk so that the name survives a power cut (the caller syncs the
    // contents first); afterwards the file stays. Fails with the system's text (the name
    // exists: "File exists", of kind ErrorKind::exists), or a sentence carrying it when the
    // folder cannot be opened or synced.
    Result<> publish_as(std::string_view name);

    // Forces the contents to disk, then gives the file the first of the names `name_for(1)`,
    // `name_for(2)` ... `name_for(attempts)` that no file in its folder has, each as
    // publish_as does (the folder synced after it): a name is taken in one step that
    // refuses an existing file, so two writers, in one process or several, never replace
    // each other's file and the later one goes on to its next name. Answers the name
    // given; nothing when every name was taken; the system's text for any other refusal,
    // after which no further name is tried.
    Result<std::optional<std::string>> publish_as_first_free(const std::function<std::string(int attempt)>& name_for,
                                                             int attempts);

    // The temporary name, or the folder of an unnamed file.
    const std::filesystem::path& temporary_path() const { return m_path; }

private:
    // The folder the file is named in.
    std::filesystem::path folder() const;
    // Names the file without replacing anything; the errno of a refusal.
    std::expected<void, int> link_as(std::string_view name);

    PendingFile(int descriptor, std::filesystem::path path, bool unnamed = false)
        : m_descriptor(descriptor), m_path(std::move(path)), m_unnamed(unnamed) {}

    int m_descriptor = -1;
    std::filesystem::path m_path;
    std::string m_buffer;
    bool m_published = false;
    bool m_unnamed = false;  // an O_TMPFILE file: m_path is its folder
};

// What write_whole_file_in does when `name` is already taken.
enum class ExistingFile { refuse, replace };

// Writes `bytes` as the file `name` in `folder`: into an unnamed file (create_unnamed_in),
// forced to disk, and named only once whole, so that a process killed while writing leaves
// neither a partial file nor a temporary name. A taken name fails with "File exists" or,
// with ExistingFile::replace, is removed and taken; the caller must make sure that no one
// else is writing that name (the store's write lock, a folder of its own). Fails with the
// system's text. Blocks on the disk; any thread.
Result<> write_whole_file_in(const std::filesystem::path& folder, std::string_view name, std::string_view bytes,
                             ExistingFile existing = ExistingFile::refuse);

// Gives `from` the name `to` in one step that never replaces a file named `to` (then the
// refusal is EEXIST), also on file systems without the no-replace rename; the errno of a
// refusal.
std::expected<void, int> rename_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovik::platform
