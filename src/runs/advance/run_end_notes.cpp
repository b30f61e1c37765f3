#include "runs/advance/run_end_notes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/folder_entries.h"
#include "store/sqlite/connection.h"

namespace tovik::runs {

namespace {

// A note is read no further than this: a reason is one sentence or a store's text.
constexpr std::size_t k_note_limit = 4096;

// Only an id made of letters, digits, '_' and '-' names a note: no id can name a path
// outside the folder.
bool is_plain_name(std::string_view run_id) {
    return !run_id.empty() && run_id.size() <= 128 && std::ranges::all_of(run_id, [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-';
    });
}

}  // namespace

std::filesystem::path run_end_notes_folder(const std::filesystem::path& data_dir) {
    // Beside the store's real file, as its locks and the restore's record are: a process that
    // reaches the store through a linked data folder finds the notes of its runs.
    return store::store_locks_folder(data_dir) / ".run-end-notes";
}

namespace {

// Writes the note `file` in the notes folder `folder` (both made already). Allocates
// nothing, so that memory that stays short can still leave a note named before.
bool write_note(const char* folder, const char* file, std::string_view reason) noexcept {
    if (::mkdir(folder, 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    const std::string_view kept = reason.substr(0, k_note_limit);
    const bool written = ::write(fd, kept.data(), kept.size()) == static_cast<ssize_t>(kept.size());
    const bool closed = ::close(fd) == 0;
    if (written && closed)
        return true;
    // A note cut short by the full disk would give the repair half a sentence.
    ::unlink(file);
    return false;
}

// The note of a run under way, named at its start: its folder and file.
struct KeptNote {
    std::string run_id;
    std::string folder;
    std::string file;
};

// The notes named for the runs this process started last. Runs under way at once in one
// process are few; the oldest name gives way to the newest, and a run whose name went (or
// was never made) leaves its note as leave_run_end_note does, while memory allows.
constexpr std::size_t k_kept_notes = 32;
std::mutex kept_notes_mutex;
std::array<KeptNote, k_kept_notes> kept_notes;  // guarded by kept_notes_mutex
std::size_t next_kept_note = 0;                   // guarded by kept_notes_mutex

}  // namespace

bool leave_run_end_note(const std::filesystem::path& data_dir, std::string_view run_id, std::string_view reason) {
    try {
        if (!is_plain_name(run_id))
            return false;
        const std::filesystem::path folder = run_end_notes_folder(data_dir);
        const std::filesystem::path file = folder / std::string(run_id);
        return write_note(folder.c_str(), file.c_str(), reason);
    } catch (...) {
        return false;
    }
}

void keep_run_end_note_room(const std::filesystem::path& data_dir, std::string_view run_id) noexcept {
    try {
        if (!is_plain_name(run_id))
            return;
        const std::filesystem::path folder = run_end_notes_folder(data_dir);
        KeptNote named{std::string(run_id), folder.string(), (folder / std::string(run_id)).string()};
        std::lock_guard lock(kept_notes_mutex);
        std::swap(kept_notes[next_kept_note], named);
        next_kept_note = (next_kept_note + 1) % k_kept_notes;
    } catch (...) {
    }
}

bool leave_kept_run_end_note(std::string_view run_id, std::string_view reason) noexcept {
    std::lock_guard lock(kept_notes_mutex);
    for (const KeptNote& kept : kept_notes)
        if (!kept.run_id.empty() && kept.run_id == run_id)
            return write_note(kept.folder.c_str(), kept.file.c_str(), reason);
    return false;
}

std::optional<std::string> read_run_end_note(const std::filesystem::path& data_dir, std::string_view run_id) {
    try {
        if (!is_plain_name(run_id))
            return std::nullopt;
        const std::filesystem::path file = run_end_notes_folder(data_dir) / std::string(run_id);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            return std::nullopt;
        std::array<char, k_note_limit> buffer{};
        const ssize_t read = ::read(fd, buffer.data(), buffer.size());
        ::close(fd);
        if (read <= 0)
            return std::nullopt;
        return std::string(buffer.data(), static_cast<std::size_t>(read));
    } catch (...) {
        return std::nullopt;
    }
}

void remove_run_end_note(const std::filesystem::path& data_dir, std::string_view run_id) {
    try {
        if (is_plain_name(run_id))
            ::unlink((run_end_notes_folder(data_dir) / std::string(run_id)).c_str());
    } catch (...) {
    }
}

std::vector<std::string> run_end_note_ids(const std::filesystem::path& data_dir) {
    std::vector<std::string> ids;
    auto names = platform::folder_entry_names(run_end_notes_folder(data_dir));
    if (!names)
        return ids;
    for (std::string& name : *names)
        if (is_plain_name(name))
            ids.push_back(std::move(name));
    return ids;
}

}  // namespace tovik::runs
