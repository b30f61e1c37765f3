#include "data_safety/pending_restore.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "data_safety/backup_format.h"
#include "data_safety/backup_verification.h"
#include "data_safety/crash_points.h"
#include "data_safety/recovery_files.h"
#include "data_safety/recovery_notice.h"
#include "data_safety/restore_request.h"
#include "data_safety/restored_database.h"
#include "data_safety/rollback_retention.h"
#include "data_safety/store_occupancy.h"
#include "data_safety/work_folders.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "platform/file_lock.h"
#include "platform/folders.h"
#include "platform/os_error.h"
#include "store/sqlite/connection.h"
#include "store/replacement/recorded_restore.h"
#include "store/sqlite/database.h"

namespace tovik::data_safety {

namespace {

using nlohmann::json;
using platform::file_error_text;

// The entries a restore replaces, in the order it sets them aside and installs them. The
// store's companions follow it: SQLite takes a file named like the store with "-journal"
// or "-wal" for part of that store, so none may stay beside a restored file (a hot
// journal would be rolled into it) and each is kept with the original it belongs to.
constexpr std::string_view restore_members[] = {"tovik.sqlite",      "tovik.sqlite-journal", "tovik.sqlite-wal",
                                                "tovik.sqlite-shm",  "content-assets",       "screenshots",
                                                "candidate-profiles"};

bool is_database_companion(std::string_view member) {
    return member == "tovik.sqlite-journal" || member == "tovik.sqlite-wal" || member == "tovik.sqlite-shm";
}
constexpr const char* journal_file = restore_journal_file;
constexpr const char* staged_folder = "staged";
constexpr const char* changed_content_text = "Staged restore content changed; original files remain preserved.";
constexpr const char* unexpected_staged_text = "Unexpected or duplicate staged file.";
constexpr const char* unexpected_data_text = "Unexpected data appeared during restore; originals are preserved.";
constexpr std::size_t request_limit = 16 * 1024 * 1024;

// The folder in which the restore `operation` keeps what it set aside, with its journal.
std::filesystem::path rollback_folder(const std::filesystem::path& data_dir, const std::string& operation) {
    return data_dir / (std::string(restore_rollback_prefix) + operation);
}

Result<json> read_json_file(const std::filesystem::path& path) {
    auto text = TRY(read_small_file(path, request_limit, file_error_text("read", path, EFBIG)));
    return TRY(tovik::json::parse(text));
}

Result<> write_text_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out)
        out.close();
    if (!out)
        return fail(file_error_text("write", path, errno ? errno : EIO));
    return {};
}

constexpr auto member_of = &tovik::json::object_member;

std::optional<std::string> string_member(const json& object, const char* key) {
    auto value = object.is_object() ? member_of(object, key) : nullptr;
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::filesystem::path joined(const std::filesystem::path& base, const std::string& canonical) {
    std::filesystem::path path = base;
    for (const auto& part : backup_path_parts(canonical))
        path /= part;
    return path;
}

struct Restore {
    std::filesystem::path data_dir;
    std::string id;
    std::string operation;
    std::filesystem::path backup;    // backups/id
    std::filesystem::path rollback;  // R
    std::filesystem::path journal;   // R/restore-state.json
    std::filesystem::path staged;    // R/staged
};

Result<> finish(const Restore& restore) {
    auto notice = restore.data_dir / recovery_notice_file;
    TRY(write_text_file(notice, restore_success_notice));
    TRY(flush_to_disk(notice));
    reach_crash_point("restore-notice-written");
    auto request = restore.data_dir / pending_restore_file;
    if (::unlink(request.c_str()) != 0)
        return fail(file_error_text("remove", request, errno));
    reach_crash_point("restore-request-removed");
    return flush_to_disk(restore.data_dir);
}

// Proves that the staged copy, and members an earlier attempt already installed, are
// exactly what the journal's manifest lists.
Result<> check_staged_content(const Restore& restore, const json& journal) {
    const json* manifest = member_of(journal, "manifest");
    const json* files = manifest && manifest->is_object() ? member_of(*manifest, "files") : nullptr;
    if (!files || !files->is_array())
        return fail("Restore manifest is missing");
    std::set<std::string> expected;
    for (const json& entry : *files) {
        auto path = string_member(entry, "path");
        if (!path)
            return fail("Restore file identity is missing");
        auto canonical = TRY(backup_relative_path(*path));
        auto first = canonical.substr(0, canonical.find('/'));
        if (*path != database_file && !(canonical.find('/') != std::string::npos && is_managed_folder(first)))
            return fail(unexpected_staged_text);
        if (!expected.insert(canonical).second)
            return fail(unexpected_staged_text);
        auto base = path_exists(restore.staged / first) ? restore.staged : restore.data_dir;
        std::filesystem::path walked = base;
        for (const auto& part : backup_path_parts(canonical)) {
            walked /= part;
            TRY(check_not_symbolic_link(walked));
        }
        auto file = TRY(resolve_backup_file(base, *path));
        auto digest = TRY(file_sha256_hex(file));
        if (!entry.contains("sha256") || !entry["sha256"].is_string() || entry["sha256"].get<std::string>() != digest)
            return fail(changed_content_text);
        std::error_code error;
        auto size = std::filesystem::file_size(file, error);
        if (error)
            return fail(file_error_text("inspect", file, error.value()));
        const json* bytes = member_of(entry, "bytes");
        bool matches = bytes && ((bytes->is_number_unsigned() && bytes->get<std::uint64_t>() == size) ||
                                 (bytes->is_number_integer() && !bytes->is_number_unsigned() &&
                                  bytes->get<std::int64_t>() >= 0 &&
                                  static_cast<std::uint64_t>(bytes->get<std::int64_t>()) == size));
        if (!matches)
            return fail(changed_content_text);
    }
    std::set<std::string> actual = {database_file};
    for (auto folder : managed_folders) {
        auto base = path_exists(restore.staged / folder) ? restore.staged : restore.data_dir;
        TRY(check_not_symbolic_link(base / folder));
        TRY(collect_backup_files(base, folder, actual));
    }
    bool staged_companion = std::ranges::any_of(restore_members, [&](std::string_view member) {
        return is_database_companion(member) && path_exists(restore.staged / std::string(member));
    });
    if (actual != expected || staged_companion)
        return fail("Staged files do not match the verified restore manifest.");
    return {};
}

// What installation does with one member, decided for every member before anything
// moves, so that an installation that must stop leaves the data directory as it found it.
struct MemberMove {
    std::string name;
    bool set_aside = false;  // the live member goes into the rollback folder
    bool install = false;    // the staged member goes into its place
};

// Decides every member's moves. A store companion that lies beside the store goes aside
// with it whether or not the journal lists it: it is part of that store, and the store
// put in its place must not find it. A listed companion that is gone while the store
// itself is still in place went with the transaction that made it and needs nothing; one
// gone after its store was set aside is a preserved original lost, which stops the
// installation.
Result<std::vector<MemberMove>> plan_member_moves(const Restore& restore, const json& originals) {
    const bool store_set_aside = path_exists(restore.rollback / database_file);
    const bool store_installed =
        !path_exists(restore.staged / database_file) && path_exists(restore.data_dir / database_file);
    std::vector<MemberMove> moves;
    for (auto member : restore_members) {
        MemberMove move{std::string(member)};
        const bool live = path_exists(restore.data_dir / move.name);
        const bool kept = path_exists(restore.rollback / move.name);
        const bool staged = path_exists(restore.staged / move.name);
        const bool original = std::find(originals.begin(), originals.end(), json(move.name)) != originals.end();
        if (is_database_companion(member)) {
            // Beside an installed store a companion could be that store's own: it stays.
            if (live && (kept || store_installed))
                return fail(unexpected_data_text);
            if (!live && !kept && original && store_set_aside)
                return fail("An original restore member is missing; recovery stopped.");
            move.set_aside = live;
        } else {
            if (original && !kept && !live)
                return fail("An original restore member is missing; recovery stopped.");
            move.set_aside = original && !kept;
            if (staged && live && !move.set_aside)
                return fail(unexpected_data_text);
            if (!staged && (!live || move.set_aside))
                return fail("A staged restore member is missing; originals are preserved.");
            move.install = staged;
        }
        moves.push_back(std::move(move));
    }
    return moves;
}

Result<> install(const Restore& restore, json journal) {
    const json* originals = member_of(journal, "originals");
    if (has_unexpected_original(*originals))
        return fail("Unexpected original member in restore journal.");
    TRY(check_staged_content(restore, journal));
    for (auto member : restore_members) {
        std::string name(member);
        TRY(check_not_symbolic_link(restore.data_dir / name));
        TRY(check_not_symbolic_link(restore.rollback / name));
        TRY(check_not_symbolic_link(restore.staged / name));
    }
    const std::vector<MemberMove> moves = TRY(plan_member_moves(restore, *originals));
    // No connection of this process may keep the store that goes aside open: a kept one
    // would hold the set-aside file for the program's life. Connections in use close when
    // their operation drops them.
    store::close_idle_connections();
    // Every original goes aside before anything is installed, so the restored store never
    // lies beside a journal or log of the one it replaces.
    for (const MemberMove& move : moves) {
        if (!move.set_aside)
            continue;
        TRY(durable_rename(restore.data_dir / move.name, restore.rollback / move.name));
        reach_crash_point("restore-set-aside-" + move.name);
    }
    if (std::ranges::any_of(restore_members, [&](std::string_view member) {
            return is_database_companion(member) && path_exists(restore.data_dir / std::string(member));
        }))
        return fail(unexpected_data_text);
    for (const MemberMove& move : moves) {
        if (!move.install)
            continue;
        auto live = restore.data_dir / move.name;
        if (path_exists(live))
            return fail(unexpected_data_text);
        TRY(durable_rename(restore.staged / move.name, live));
        reach_crash_point("restore-installed-" + move.name);
    }
    journal["phase"] = "installed";
    TRY(write_recovery_json_file(restore.journal, journal));
    reach_crash_point("restore-journal-installed");
    return finish(restore);
}

Result<> resume(const Restore& restore) {
    json journal = TRY(read_json_file(restore.journal));
    const json* version = journal.is_object() ? member_of(journal, "version") : nullptr;
    const json* originals = journal.is_object() ? member_of(journal, "originals") : nullptr;
    bool accepted = version && version->is_number_integer() && version->get<std::int64_t>() == 1 &&
                    string_member(journal, "id") == restore.id &&
                    string_member(journal, "operation") == restore.operation && originals && originals->is_array();
    if (!accepted)
        return fail("Restore journal is unreadable; preserved originals have not been discarded.");
    auto phase = string_member(journal, "phase");
    if (phase == "installing")
        return install(restore, std::move(journal));
    if (phase == "installed")
        return finish(restore);
    return fail("Unknown restore journal phase; originals are preserved.");
}

Result<> copy_backup_into(const std::filesystem::path& backup, const std::filesystem::path& staged,
                          const json& manifest) {
    TRY(create_new_folder(staged));
    for (auto folder : managed_folders)
        TRY(create_new_folder(staged / folder));
    for (const json& entry : manifest["files"]) {
        const std::string& path = entry["path"].get_ref<const std::string&>();
        auto destination = joined(staged, TRY(backup_relative_path(path)));
        std::error_code error;
        std::filesystem::create_directories(destination.parent_path(), error);
        if (error)
            return fail(file_error_text("create", destination.parent_path(), error.value()));
        TRY(copy_new_file(TRY(resolve_backup_file(backup, path)), destination));
    }
    return {};
}

Result<> settle_copy(const std::filesystem::path& database_path) {
    auto database = TRY(store::Database::open_with_flags(database_path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    // The settled copy becomes the store: its commit is synced as every other.
    TRY(store::apply_connection_settings(database, store::busy_timeout()));
    TRY(settle_restored_database(database));
    return database.execute_batch("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE;");
}

Result<> prepare(const Restore& restore) {
    json manifest = TRY(verify_local_backup(restore.backup, restore.id));
    for (auto member : restore_members)
        TRY(check_not_symbolic_link(restore.data_dir / std::string(member)));
    if (path_exists(restore.rollback))
        return fail("An unfinished restore staging folder needs review; current and rollback files are preserved.");
    auto now = TRY(current_time_ns());
    auto preparation = restore.data_dir / (std::string(restore_staging_prefix) + restore.operation + "-" +
                                           std::to_string(now));
    TRY(create_new_folder(preparation));
    auto claim = TRY(claim_work_folder(preparation));
    auto staged = preparation / staged_folder;
    TRY(copy_backup_into(restore.backup, staged, manifest));
    TRY(write_recovery_json_file(staged / manifest_file, manifest));
    TRY(verify_local_backup(staged, restore.id));
    TRY(settle_copy(staged / database_file));
    TRY(flush_folder_tree(staged));

    json originals = json::array();
    for (auto member : restore_members)
        if (path_exists(restore.data_dir / std::string(member)))
            originals.push_back(std::string(member));
    json settled = manifest;
    for (json& entry : settled["files"]) {
        auto file = joined(staged, TRY(backup_relative_path(entry["path"].get<std::string>())));
        entry["sha256"] = TRY(file_sha256_hex(file));
        std::error_code error;
        auto size = std::filesystem::file_size(file, error);
        if (error)
            return fail(file_error_text("inspect", file, error.value()));
        entry["bytes"] = size;
    }
    TRY(write_recovery_json_file(staged / manifest_file, settled));
    TRY(verify_local_backup(staged, restore.id));
    json journal = {{"id", restore.id},           {"manifest", std::move(settled)}, {"operation", restore.operation},
                    {"originals", originals},     {"phase", "installing"},          {"version", 1}};
    TRY(write_recovery_json_file(preparation / journal_file, journal));
    TRY(flush_folder_tree(preparation));
    reach_crash_point("restore-prepared");
    TRY(durable_rename(preparation, restore.rollback));
    reach_crash_point("restore-renamed");
    return install(restore, std::move(journal));
}

// Whether a failed restore may be set aside: true only when the request still reads,
// carries a valid operation number, and its rollback folder does not exist.
Result<> set_failed_request_aside(const std::filesystem::path& data_dir, const std::string& failure) {
    auto request_path = data_dir / pending_restore_file;
    TRY(check_not_symbolic_link(request_path));
    json request = TRY(read_json_file(request_path));
    auto operation = string_member(request, "operation");
    if (!operation)
        return fail("Restore operation is missing");
    if (!is_operation_number(*operation) || path_exists(rollback_folder(data_dir, *operation)))
        return fail(failure);
    TRY(durable_rename(request_path, data_dir / ("failed-restore-" + *operation + ".json")));
    TRY(write_text_file(data_dir / recovery_notice_file, restore_failure_notice));
    std::fprintf(stderr, "Backup verification stopped: %s\n", failure.c_str());
    return {};
}

// True when nothing of the data directory has moved for the recorded restore yet: its
// rollback folder does not exist, or holds no member while the staged store is still in
// it. A request without a usable operation number has moved nothing either.
bool restore_left_untouched(const std::filesystem::path& data_dir) {
    auto request = read_json_file(data_dir / pending_restore_file);
    auto operation = request ? string_member(*request, "operation") : std::nullopt;
    if (!operation || !is_operation_number(*operation))
        return true;
    auto rollback = rollback_folder(data_dir, *operation);
    if (!path_exists(rollback))
        return true;
    if (!path_exists(rollback / staged_folder / database_file))
        return false;
    return std::ranges::none_of(restore_members,
                                [&](std::string_view member) { return path_exists(rollback / std::string(member)); });
}

}  // namespace

bool has_unexpected_original(const json& originals) {
    for (const json& element : originals) {
        if (!element.is_string())
            return true;
        if (std::find(std::begin(restore_members), std::end(restore_members), element.get<std::string>()) ==
            std::end(restore_members))
            return true;
    }
    return false;
}

Result<> perform_restore(const std::filesystem::path& data_dir) {
    auto request_path = data_dir / pending_restore_file;
    if (!path_exists(request_path))
        return {};
    TRY(check_not_symbolic_link(data_dir));
    TRY(check_not_symbolic_link(request_path));
    TRY(check_not_symbolic_link(data_dir / backups_folder));
    json request = TRY(read_json_file(request_path));
    auto id = string_member(request, "id");
    if (!id)
        return fail("Restore identity missing");
    auto operation = string_member(request, "operation");
    if (!operation)
        return fail("Restore operation missing");
    if (!is_backup_identity(*id) || !is_operation_number(*operation))
        return fail("Invalid restore identity");
    Restore restore{data_dir, *id, *operation, data_dir / backups_folder / *id, rollback_folder(data_dir, *operation)};
    restore.journal = restore.rollback / journal_file;
    restore.staged = restore.rollback / staged_folder;
    TRY(check_not_symbolic_link(restore.rollback));
    TRY(check_not_symbolic_link(restore.journal));
    TRY(check_not_symbolic_link(restore.staged));
    if (path_exists(restore.journal))
        return resume(restore);
    return prepare(restore);
}

namespace {

// Leaves the recorded restore for a later start: the notice that says so is written once,
// by the first look that finds other processes inside the store, and the mark beside the
// request tells every later look (and every process beside it) that the restore waits.
Result<> leave_restore_for_later(const std::filesystem::path& data_dir) {
    TRY(write_text_file(data_dir / recovery_notice_file, restore_deferred_notice));
    return store::mark_restore_left_for_later(data_dir);
}

}  // namespace

const char* recorded_restore_outlook(const std::filesystem::path& data_dir) {
    auto claim = claim_store_for_replacement(data_dir, std::chrono::milliseconds(0));
    if (claim && *claim)
        return restore_at_next_start_text;
    // Not being able to mark it only costs the next start its wait.
    (void)leave_restore_for_later(data_dir);
    return restore_after_others_text;
}

void wait_unannounced(std::string_view, const std::function<void()>& wait) { wait(); }

namespace {

// A start in another data folder than the one that asked for the restore, on the same store
// (one whose store file is a link into that folder, or that reaches it through a linked
// folder), applies no restore: it is recorded beside the store by a call in the folder whose
// backups, managed folders and rollback folder it uses, and only a start there applies it.
// This start is one more process inside the store: when nobody is inside yet (and so no
// restore is being applied) it leaves a waiting restore for later, as the start in the
// store's folder would on finding it, and goes on with the current data.
Result<> meet_restore_of_another_folder(const std::filesystem::path& data_dir) {
    if (store::recorded_restore(data_dir) != store::RecordedRestore::waiting_for_a_start)
        return {};
    auto claim = TRY(claim_store_for_replacement(data_dir, std::chrono::milliseconds(0)));
    if (!claim)
        return {};
    return leave_restore_for_later(store::restore_record_folder(data_dir));
}

// The same for a data folder whose store lies in another folder. A request that a build
// before this one recorded in this folder itself could never be applied (its store is a
// link) and is set aside as failed, as such a build's start did.
Result<> meet_restore_of_linked_store(const std::filesystem::path& data_dir) {
    const std::filesystem::path store_folder = store::restore_record_folder(data_dir);
    if (path_exists(data_dir / pending_restore_file)) {
        TRY(set_failed_request_aside(data_dir, restore_through_linked_store_text(store_folder)));
        const std::filesystem::path old_mark = data_dir / store::restore_left_for_later_file;
        if (::unlink(old_mark.c_str()) != 0 && errno != ENOENT)
            return fail(file_error_text("remove", old_mark, errno));
    }
    return meet_restore_of_another_folder(data_dir);
}

}  // namespace

Result<> apply_pending_restore(std::chrono::milliseconds vacancy_wait, const StartWait& waits) {
    std::filesystem::path data_dir = TRY(platform::app_data_dir());
    if (store::store_lies_in_another_folder(data_dir))
        return meet_restore_of_linked_store(data_dir);
    // A mark left beside no request means nothing; it goes when it can.
    if (!path_exists(data_dir / pending_restore_file)) {
        (void)store::clear_restore_left_for_later(data_dir);
        return {};
    }
    // The same store reached through another path than the one the restore was requested
    // through (a linked data folder, or a linked folder above it) is another folder's way
    // in: its start leaves the restore for the folder that asked for it.
    if (restore_requested_in_another_folder(data_dir))
        return meet_restore_of_another_folder(data_dir);
    // A restore that an earlier look left for later is looked at once more without
    // waiting: whoever kept it out then may well still be inside, and the start that finds
    // nobody there applies it.
    const bool left_for_later = store::recorded_restore(data_dir) == store::RecordedRestore::left_for_later;
    // Held from before the preparation lists the store's files until the restore has
    // finished: no other process of the program is inside the store meanwhile, so none
    // makes or removes a journal beside it, and none writes into the file that goes aside.
    // It is claimed before the agents' lock, so that agent calls go on answering while the
    // claim waits and stay answered when the restore is left for later.
    Result<std::optional<platform::FileLock>> claimed = std::optional<platform::FileLock>();
    waits(restore_wait_notice_text, [&] {
        claimed = claim_store_for_replacement(data_dir, left_for_later ? std::chrono::milliseconds(0) : vacancy_wait);
    });
    std::optional<platform::FileLock> claim = TRY(std::move(claimed));
    if (!claim) {
        if (!restore_left_untouched(data_dir))
            return fail(store_in_use_during_restore_text);
        if (left_for_later)
            return {};
        TRY(leave_restore_for_later(data_dir));
        std::fprintf(stderr, "%s\n", restore_deferred_notice);
        return {};
    }
    std::optional<platform::FileLock> agent_lock;
    Result<> agents_out;
    waits(restore_wait_notice_text, [&] {
        auto lock = platform::FileLock::acquire(store::store_locks_folder(data_dir) / ".agent-questions.lock",
                                                platform::LockMode::Exclusive,
                                                platform::LockWait::Wait, platform::LockFileOpen::OpenExisting);
        if (lock)
            agent_lock.emplace(std::move(*lock));
        else if (lock.error().failure == platform::LockFailure::SecondName)
            agents_out = fail(lock.error().message);
        else if (lock.error().failure != platform::LockFailure::Missing)
            agents_out = fail("Could not protect the workspace during restore.");
    });
    TRY(std::move(agents_out));
    // From here the restore goes ahead, and every process that looks must see it under way,
    // also after a start that stops part way: a mark that cannot go stops this start.
    TRY(store::clear_restore_left_for_later(data_dir));
    auto restored = perform_restore(data_dir);
    if (restored)
        return {};
    return set_failed_request_aside(data_dir, restored.error());
}

}  // namespace tovik::data_safety
