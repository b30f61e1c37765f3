#include "runs/advance/run_end_room.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>

#include "runs/advance/run_end_notes.h"
#include "store/sqlite/query.h"
#include "support/out_of_memory.h"

namespace tovik::runs {

std::filesystem::path run_end_room_file(const std::filesystem::path& data_dir) {
    return data_dir / ".run-end-room";
}

namespace {

// keep_run_end_room, answering whether the room is held now.
bool hold_run_end_room(const std::filesystem::path& data_dir, std::uintmax_t row_bytes) {
    try {
        const std::uintmax_t wanted = run_end_room_bytes(row_bytes);
        const std::filesystem::path file = run_end_room_file(data_dir);
        struct stat status {};
        // Allocated blocks, not the length alone, tell that the room is held.
        const std::uintmax_t held =
            ::stat(file.c_str(), &status) == 0 ? static_cast<std::uintmax_t>(status.st_blocks) * 512 : 0;
        if (held >= wanted)
            return true;
        struct statvfs disk {};
        if (::statvfs(data_dir.c_str(), &disk) != 0 ||
            static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize + held <
                wanted + k_free_room_beside_run_end_room)
            return false;
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        // A disk without the room keeps none of it: a file holding part of it would take the
        // last room that the work under way needs.
        const bool made = ::posix_fallocate(fd, 0, static_cast<off_t>(wanted)) == 0;
        ::close(fd);
        if (!made)
            ::unlink(file.c_str());
        // The notes' folder is made while the disk has room, so that a note left on a full
        // disk needs no room for the folder too.
        else
            ::mkdir(run_end_notes_folder(data_dir).c_str(), 0700);
        return made;
    } catch (...) {
        return false;
    }
}

}  // namespace

void keep_run_end_room(const std::filesystem::path& data_dir, std::uintmax_t row_bytes) {
    (void)hold_run_end_room(data_dir, row_bytes);
}

Result<> keep_room_to_end_next_run(store::Database& connection, const std::filesystem::path& data_dir,
                                   std::string_view worker_id) {
    try {
        const std::uintmax_t row_bytes = next_run_row_bytes(connection, worker_id).value_or(0);
        if (hold_run_end_room(data_dir, row_bytes) || run_end_room_bytes(row_bytes) <= 2 * k_run_end_room_bytes)
            return {};
        return fail(ErrorKind::no_room, sqlite3_errstr(SQLITE_FULL));
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
}

void keep_room_to_end_run(store::Database& connection, const std::filesystem::path& data_dir,
                          std::string_view run_id) noexcept {
    try {
        keep_run_end_room(data_dir, run_row_bytes(connection, run_id).value_or(0));
    } catch (...) {
    }
}

namespace {

// The bytes of the rows of `table` that `key_sql` (a condition on ?1) picks: the sum of
// their columns' lengths, the columns read from the table's own definition.
Result<std::uintmax_t> row_bytes(store::Database& connection, std::string_view table, std::string_view key_sql,
                                 std::string_view key) {
    auto sum = TRY(store::query_row(
        connection,
        "SELECT group_concat('COALESCE(length(CAST(\"'||name||'\" AS BLOB)),0)','+') FROM pragma_table_info(?1)",
        [](const store::Row& row) { return row.optional_text(0); }, table));
    if (!sum || !*sum)
        return std::uintmax_t{0};
    auto bytes = TRY(store::query_row(
        connection,
        "SELECT COALESCE(SUM(" + **sum + "),0) FROM " + std::string(table) + " WHERE " + std::string(key_sql),
        [](const store::Row& row) { return row.integer(0); }, key));
    return static_cast<std::uintmax_t>(bytes.value_or(0));
}

}  // namespace

Result<std::uintmax_t> next_run_row_bytes(store::Database& connection, std::string_view worker_id) {
    const std::uintmax_t last_run =
        TRY(row_bytes(connection, "worker_runs",
                      "id=(SELECT id FROM worker_runs WHERE worker_id=?1 ORDER BY started_at DESC,id DESC LIMIT 1)",
                      worker_id));
    // The run keeps a copy of the task's active plan in its row.
    auto plan = TRY(store::query_row(
        connection,
        "SELECT COALESCE(length(CAST(plan_json AS BLOB)),0) FROM responsibility_plan_versions WHERE "
        "id=(SELECT active_plan_version_id FROM workers WHERE id=?1)",
        [](const store::Row& row) { return row.integer(0); }, worker_id));
    const std::uintmax_t plan_bytes = static_cast<std::uintmax_t>(plan.value_or(0));
    return std::max(last_run, plan_bytes) + TRY(row_bytes(connection, "workers", "id=?1", worker_id));
}

Result<std::uintmax_t> run_row_bytes(store::Database& connection, std::string_view run_id) {
    // The run itself and every other run under way, in this process or another: those runs
    // meet the same full disk, and the room given up for one of them is all that the others'
    // ends then have. Runs under way are few, and found through the status index.
    const std::string under_way = "(SELECT id FROM worker_runs WHERE status IN ('running','queued') OR id=?1)";
    const std::uintmax_t runs = TRY(row_bytes(connection, "worker_runs", "id IN " + under_way, run_id));
    const std::string their_workers = "(SELECT worker_id FROM worker_runs WHERE id IN " + under_way + ")";
    const std::uintmax_t workers = TRY(row_bytes(connection, "workers", "id IN " + their_workers, run_id));
    return runs + workers;
}

bool give_up_run_end_room(const std::filesystem::path& data_dir) {
    try {
        return ::unlink(run_end_room_file(data_dir).c_str()) == 0;
    } catch (...) {
        return false;
    }
}

}  // namespace tovik::runs
