/*
 * Reads, copies, hashes, flushes and renames files by direct system calls, and turns each failing
 * errno into a text with the action and the path. File content flows through one loop,
 * read_pieces, which hands each piece to a callback: copying writes it, hashing digests it and
 * reading a small file appends it. Relative backup paths go through split_parts, whose part kinds
 * let the callers refuse roots and "..". Durable changes keep an order of content first, then the
 * rename, then the flush of the folder that holds the name.
 */
#include "data_safety/recovery_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "data_safety/work_stop.h"
#include "json/writer.h"
#include "platform/folder_entries.h"
#include "platform/open_descriptor.h"
#include "platform/os_error.h"
#include "support/committed_work.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::data_safety {

namespace {

using platform::file_error_text;

// Also the most that copying or hashing handles between two looks at work_stop_asked, so a larger
// piece makes a stop slower to take effect.
constexpr std::size_t digest_piece = 65536;

using Descriptor = platform::OpenDescriptor;

// Reads up to `size` bytes, retrying interrupted reads; -1 with errno on failure.
ssize_t read_some(int fd, char* buffer, std::size_t size) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        // A count of 0 is returned too: it marks the end of the file, which read_pieces relies on.
        if (got >= 0 || errno != EINTR)
            return got;
    }
}

Result<> write_all(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return fail(file_error_text("write", path, errno));
        // A write may take fewer bytes than asked. If 4 of 10 go out, the view shrinks to the last
        // 6 and the loop writes those next.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return {};
}

// The view given to `consume` points into a buffer that the next read overwrites, so a callback
// must use or copy the bytes before it returns. For an empty file `consume` is not called at all,
// and the result is still success.
Result<> read_pieces(int fd, const std::filesystem::path& path,
                     const std::function<Result<>(std::string_view)>& consume) {
    std::vector<char> buffer(digest_piece);
    for (;;) {
        ssize_t got = read_some(fd, buffer.data(), buffer.size());
        if (got < 0)
            return fail(file_error_text("read", path, errno));
        if (got == 0)
            return {};
        TRY(consume(std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    }
}

// The kinds other than plain are kept as parts, not dropped, so that backup_relative_path and
// resolve_backup_file can refuse the whole path.
enum class PartKind { plain, root, dot, dot_dot };

// `text` is a view into the path given to split_parts, so that path must outlive the parts.
struct PathPart {
    std::string_view text;
    PartKind kind;
};

// Splits at "/"; a leading separator becomes a root part; empty parts and "." parts after
// the first are dropped. A backslash is an ordinary character of a file name on this
// system, so a managed file whose name holds one is backed up under that very name.
std::vector<PathPart> split_parts(std::string_view path) {
    std::vector<PathPart> parts;
    if (!path.empty() && path.front() == '/')
        parts.push_back({path.substr(0, 1), PartKind::root});
    std::size_t start = 0;
    // The bound includes path.size(), where substr still gives an empty part: "a/" yields "a",
    // then an empty part that is skipped. After the last part `start` is size + 1, which ends the
    // loop.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty())
            continue;
        if (part == ".") {
            // "./a" gives a dot part and "a", which the callers refuse, while "a/./b" gives just
            // "a" and "b". After a root the list is no longer empty, so the dot in "/./a" is
            // dropped.
            if (parts.empty())
                parts.push_back({part, PartKind::dot});
            continue;
        }
        parts.push_back({part, part == ".." ? PartKind::dot_dot : PartKind::plain});
    }
    return parts;
}

}  // namespace

// Uses lstat, as stat would follow the link and describe its target. Only the last name is
// examined; links among the parent folders are followed.
Result<> check_not_symbolic_link(const std::filesystem::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return {};
        return fail(file_error_text("inspect", path, errno));
    }
    if (S_ISLNK(status.st_mode))
        return fail(symbolic_link_text);
    return {};
}

// Gives one spelling for equal paths: "a//b/./c" becomes "a/b/c". Nothing is looked up on disk, so
// the file need not exist.
Result<std::string> backup_relative_path(std::string_view relative) {
    std::string joined;
    bool any = false;
    for (const PathPart& part : split_parts(relative)) {
        if (part.kind != PartKind::plain)
            return fail("Invalid backup file path");
        if (!support::is_valid_utf8(part.text))
            return fail("Unreadable backup filename");
        if (any)
            joined += '/';
        joined += part.text;
        any = true;
    }
    if (!any)
        return fail("Backup file identity is missing");
    return joined;
}

Result<std::filesystem::path> resolve_backup_file(const std::filesystem::path& folder,
                                                  std::string_view relative) {
    std::filesystem::path joined = folder;
    for (const PathPart& part : split_parts(relative)) {
        if (part.kind != PartKind::plain)
            return fail("Invalid backup file path");
        joined /= std::string(part.text);
    }
    std::error_code error;
    auto file = std::filesystem::canonical(joined, error);
    if (error)
        return fail(file_error_text("resolve", joined, error.value()));
    // The folder is made canonical as well; if it were itself reached through a link, its spelling
    // would not match the start of the resolved file.
    auto base = std::filesystem::canonical(folder, error);
    if (error)
        return fail(file_error_text("resolve", folder, error.value()));
    auto inside = file.begin();
    // Compares whole names, not characters: with the base "/d/back", the file "/d/backup/x" fails
    // at the second name, although its text starts with the base.
    for (const auto& part : base) {
        if (inside == file.end() || *inside != part)
            return fail("Backup file escaped its folder");
        ++inside;
    }
    // The path resolved to the folder itself, as an empty `relative` does, so it names no file
    // inside.
    if (inside == file.end())
        return fail("Backup file escaped its folder");
    return file;
}

Result<std::string> file_sha256_hex(const std::filesystem::path& path) {
    support::Sha256Stream digest;
    TRY(read_file_pieces(path, [&](std::string_view piece) -> Result<> {
        // Asked before each piece, so a long file can be given up midway; ErrorKind::closing sets
        // this apart from a read failure.
        if (work_stop_asked())
            return fail(ErrorKind::closing, backup_stopped_text);
        digest.update(piece);
        return {};
    }));
    return support::to_hex(digest.finish());
}

Result<> copy_new_file(const std::filesystem::path& source, const std::filesystem::path& destination) {
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (from.get() < 0)
        return fail(file_error_text("open", source, errno));
    // O_EXCL makes the check for an existing file and the creation one step, and it refuses a link
    // at the destination too, even one with no target.
    Descriptor to(::open(destination.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (to.get() < 0)
        return fail(file_error_text("create", destination, errno));
    TRY(read_pieces(from.get(), source, [&](std::string_view piece) -> Result<> {
        if (work_stop_asked())
            return fail(ErrorKind::closing, backup_stopped_text);
        return write_all(to.get(), piece, destination);
    }));
    // Closed by hand because some file systems report a failed write only at close, and the copy
    // must then fail.
    if (::close(to.release()) != 0)
        return fail(file_error_text("write", destination, errno));
    return {};
}

Result<> create_new_folder(const std::filesystem::path& path) {
    if (::mkdir(path.c_str(), 0755) != 0)
        return fail(file_error_text("create", path, errno));
    return {};
}

Result<> flush_to_disk(const std::filesystem::path& path) {
    // A folder can be opened only for reading, and fsync accepts such a descriptor, so one
    // function serves files and folders.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(file_error_text("open", path, errno));
    if (::fsync(file.get()) != 0)
        return fail(file_error_text("flush", path, errno));
    return {};
}

Result<> flush_folder_tree(const std::filesystem::path& folder) {
    // An entry that vanishes during the walk passes the link check and is not seen as a folder;
    // the open in flush_to_disk then fails and ends the walk.
    TRY(for_each_folder_entry(folder, [](const std::filesystem::directory_entry& entry) -> Result<> {
        TRY(check_not_symbolic_link(entry.path()));
        std::error_code error;
        if (entry.is_symlink(error))
            return fail("Unexpected staged file type.");
        if (entry.is_directory(error))
            return flush_folder_tree(entry.path());
        return flush_to_disk(entry.path());
    }));
    return flush_to_disk(folder);
}

Result<> durable_rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    TRY(check_not_symbolic_link(from));
    TRY(check_not_symbolic_link(to));
    // The parents are named before the rename, as naming them allocates: once the rename
    // is done, running out of memory must not answer that it was not.
    const std::filesystem::path from_parent = from.parent_path();
    const std::filesystem::path to_parent = to.parent_path();
    if (::rename(from.c_str(), to.c_str()) != 0)
        return fail(file_error_text("rename", from, errno));
    // From here on the new name stands, so an error from either flush below does not mean that
    // `from` is still in place.
    support::note_committed_work();
    TRY(flush_to_disk(from_parent));
    return flush_to_disk(to_parent);
}

Result<> write_recovery_json_file(const std::filesystem::path& target, const nlohmann::json& value) {
    return write_recovery_text_file(target, tovik::json::to_text(value));
}

Result<> write_recovery_text_file(const std::filesystem::path& target, std::string_view text) {
    TRY(check_not_symbolic_link(target));
    auto temporary = target;
    // The extension is replaced, not added: "state.json" is prepared as "state.writing". Targets
    // in one folder that differ only in extension would share that file, so they must not be
    // written at the same time.
    temporary.replace_extension("writing");
    struct stat status {};
    if (::lstat(temporary.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode))
            return fail("The recovery journal preparation is not a regular file.");
        if (::unlink(temporary.c_str()) != 0)
            return fail(file_error_text("remove", temporary, errno));
    } else if (errno != ENOENT) {
        return fail(file_error_text("inspect", temporary, errno));
    }
    {
        Descriptor file(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (file.get() < 0)
            return fail(file_error_text("create", temporary, errno));
        TRY(write_all(file.get(), text, temporary));
        // The content must reach the disk before the rename; otherwise a power loss could leave
        // the target's name on an empty or partial file.
        if (::fsync(file.get()) != 0)
            return fail(file_error_text("flush", temporary, errno));
        if (::close(file.release()) != 0)
            return fail(file_error_text("write", temporary, errno));
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        return fail(file_error_text("rename", temporary, errno));
    if (!target.has_parent_path())
        return fail("Recovery directory missing");
    return flush_to_disk(target.parent_path());
}

Result<std::string> read_small_file(const std::filesystem::path& path, std::size_t limit,
                                    std::string_view too_large) {
    std::string text;
    TRY(read_file_pieces(path, [&](std::string_view piece) -> Result<> {
        text.append(piece);
        // Checked after the append, so a text of exactly `limit` bytes passes, and memory holds at
        // most one piece beyond it. With a limit of 100000, a larger file fails at the second full
        // piece, at 131072 bytes.
        if (text.size() > limit)
            return fail(ErrorKind::too_large, std::string(too_large));
        return {};
    }));
    return text;
}

Result<> for_each_folder_entry(const std::filesystem::path& folder,
                               const std::function<Result<>(const std::filesystem::directory_entry&)>& visit) {
    // The names are gathered before the first visit, so files that `visit` creates or removes do
    // not disturb the walk.
    auto names = platform::folder_entry_names(folder);
    if (!names)
        return fail(file_error_text("list", folder, names.error()));
    for (const std::string& name : *names) {
        // An entry gone since the listing is visited all the same, as the iterator did;
        // the visit's own reads find it missing.
        std::error_code gone;
        TRY(visit(std::filesystem::directory_entry(folder / name, gone)));
    }
    return {};
}

Result<> read_file_pieces(const std::filesystem::path& path, const std::function<Result<>(std::string_view)>& consume) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0)
        return fail(file_error_text("open", path, errno));
    return read_pieces(file.get(), path, consume);
}

// Unlike backup_relative_path, this refuses nothing: "../a" gives ".." and "a". The parts are
// copies and may outlive `path`.
std::vector<std::string> backup_path_parts(std::string_view path) {
    std::vector<std::string> parts;
    for (const PathPart& part : split_parts(path))
        parts.emplace_back(part.text);
    return parts;
}

bool path_exists(const std::filesystem::path& path) {
    struct stat status {};
    // A link whose target is missing counts as absent here, which is why remove_recovery_notice
    // calls check_not_symbolic_link first.
    return ::stat(path.c_str(), &status) == 0;
}

}  // namespace tovik::data_safety
