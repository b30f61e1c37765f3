#include "app/setup.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "ai/spending.h"
#include "app/final_schema_table.h"
#include "app/program_services.h"
#include "app/store_change_watch.h"
#include "app/unrecorded_files.h"
#include "app/workspace_window.h"
#include "campaigns/marketing_campaign_programs.h"
#include "data_safety/previous_database_import.h"
#include "ipc/origin_gate.h"
#include "platform/folders.h"
#include "platform/process_marks.h"
#include "platform/shell/shell.h"
#include "runs/advance/run_end_room.h"
#include "runs/scheduler/background_scheduler.h"
#include "runs/locations/cloud_readiness_schema.h"
#include "marketing/recovery/interrupted_marketing_work.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "runs/scheduler/recurrence_schedule_restore.h"
#include "runs/scheduler/scheduler_tick.h"
#include "store/carriers/run_carriers.h"
#include "store/replacement/recorded_restore.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "upgrade/final_schema.h"
#include "upgrade/store_stamp.h"
#include "upgrade/upgrade_list.h"

namespace tovik::app {

namespace {

constexpr const char* legacy_window_labels[] = {"workspace", "overlay", "main", "tabbar", "viewer"};
constexpr const char* legacy_provider_labels[] = {"chatgpt-service-native", "claude-service-native"};

void write_startup_line(std::string_view text, std::string_view label) {
    std::string line = std::string(text) + std::string(label) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// A start that finds no store brings over the one older builds kept in the documents
// folder, if there is one.
Result<> import_older_store_when_missing(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (!error && status.type() != std::filesystem::file_type::not_found)
        return {};
    auto documents = platform::documents_dir();
    if (!documents)
        return {};
    return data_safety::import_previous_database(*documents / "Tovik" / "build" / "tovik.sqlite",
                                                 TRY(store::database_file_path()));
}

// A store without any schema yet (a new or an empty file) is created at the final schema
// at once, together with the rows and versions of the upgrade list (the marketing,
// campaign and execution-location areas' included) and its stamp, in one commit; the
// upgrade and the areas' openers that follow then find a current store and write nothing.
Result<> create_empty_store_at_final_schema(store::Database& connection) {
    if (TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master)")))
        return {};
    return upgrade::create_store_at_final_schema(connection, final_schema_table());
}

// The one scheduler thread of the process, from the end of the setup step until
// stop_background_scheduler.
std::mutex g_scheduler_mutex;
std::unique_ptr<runs::BackgroundScheduler> g_scheduler;  // guarded by g_scheduler_mutex

Result<> start_background_scheduler(const platform::shell::AppHandle& app, const runs::SchedulerPasses& passes) {
    auto log = passes.log;
    auto tick = [app, &passes] { return runs::run_scheduler_tick(app, store::now_ms(), passes); };
    auto scheduler = TRY(runs::BackgroundScheduler::start(std::move(tick), std::move(log)));
    std::lock_guard lock(g_scheduler_mutex);
    g_scheduler = std::move(scheduler);
    return {};
}

// The upgrade once per process, with the row repairs of a current store only for a caller
// that writes.
Result<> migrate_for(ipc::StoreUse use, store::Database& connection, const std::filesystem::path& path) {
    if (use != ipc::StoreUse::writes)
        return upgrade::migrate_database_once_for_reads(connection, path);
    return upgrade::migrate_database_once(connection, path);
}

// Beside a running instance the store is used only as that instance left it: a missing
// store or a recorded restore means it is still importing or restoring (or about to
// restart to restore), and a store created here would take the place of the one it is
// putting there. A restore that a start left for later changes nothing: the instance went
// on with the store as it is, and so does this call.
Result<> open_store_of_running_instance(const std::filesystem::path& path, ipc::StoreUse use) {
    std::error_code error;
    bool store_present = std::filesystem::is_regular_file(path, error);
    const auto restore = store::recorded_restore(path.parent_path());
    bool restore_under_way =
        restore == store::RecordedRestore::waiting_for_a_start || restore == store::RecordedRestore::cannot_tell;
    if (!store_present || restore_under_way)
        return fail(running_instance_preparing_text);
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWrite));
    // A file without any schema is one the instance has only just created: it gives the
    // file its whole schema in one commit, which this call must not race with a schema of
    // its own made table by table.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master)")))
        return fail(running_instance_preparing_text);
    return migrate_for(use, connection, path);
}

}  // namespace

void stop_background_scheduler() {
    std::unique_ptr<runs::BackgroundScheduler> scheduler;
    {
        std::lock_guard lock(g_scheduler_mutex);
        scheduler = std::move(g_scheduler);
    }
    if (scheduler)
        scheduler->stop();
}

Result<> initialize_database(StoreOwner owner, ipc::StoreUse use, RepairsBesideHolder beside_holder) {
    auto path = TRY(store::database_file_path());
    if (owner == StoreOwner::running_instance)
        return open_store_of_running_instance(path, use);
    TRY(import_older_store_when_missing(path));
    path = TRY(store::database_file_path());
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error)
        return fail(error.message());
    const bool store_was_there = std::filesystem::exists(path, error);
    auto connection = TRY(store::open_database_at(path, store::OpenMode::ReadWriteCreate));
    // Reads and writes of the store's processes keep out of each other's way in the
    // write-ahead-log mode, which a new store gets before its first commit and a store of an
    // earlier version at its first start here. A store that other processes still hold
    // stays as it is for now, and a later start switches it: nothing of this start waits
    // for the switch, and its failure is met by the steps below if it means anything more.
    // A caller that only reads tries it without waiting: its read does not need it.
    (void)store::use_write_ahead_log(connection, use == ipc::StoreUse::writes ? std::chrono::milliseconds(1000)
                                                                              : std::chrono::milliseconds(0));
    TRY(create_empty_store_at_final_schema(connection));
    // The room kept for ending runs is there before the folder's first run: made with the
    // store, while its disk has room, and at a writer's start where an older build left
    // none, so that a first run that meets a full disk can still write its end and its
    // note. It is only looked at where it is held already.
    if (!store_was_there || use == ipc::StoreUse::writes)
        runs::keep_run_end_room(path.parent_path());
    // The repairs below, and then the command, all use this connection, so the store's
    // schema is read once a process. A connection that created the file cannot go back to
    // the pool for it (open_database_at), so a start that made the store opens one
    // that can, before it lets the first go: the log stays for the command, as it would
    // with any connection kept.
    if (!store_was_there) {
        auto poolable = TRY(store::open_database_at(path, store::OpenMode::ReadWrite));
        connection = std::move(poolable);
    }
    // Short enough to leave the command its whole busy timeout, long enough for the commit
    // of another writer of this program to end. A store that needs an upgrade is upgraded
    // all the same: nothing can use it before.
    constexpr auto k_repair_look = std::chrono::milliseconds(100);
    const bool repairs_left = use == ipc::StoreUse::writes && beside_holder == RepairsBesideHolder::leave_for_later &&
                              !TRY(store::write_lock_free_within(path, k_repair_look));
    TRY(migrate_for(repairs_left ? ipc::StoreUse::reads : use, connection, path));
    // A caller that only reads leaves the repairs below, which take the write lock, to the
    // next that writes. It still repairs the runs and task calls of processes that have
    // ended (a tool killed while it carried a run), as the program's scheduler does between
    // its starts, so that what it reads shows no run that nobody carries; that writes
    // nothing, and takes no write lock, while every carrier lives. Its failure leaves the
    // read to answer from the store as it stands, and the repair to the next call.
    // A writer that found the store held leaves every repair, its carriers' too, to a later start.
    if (use != ipc::StoreUse::writes || repairs_left) {
        if (use == ipc::StoreUse::reads) {
            // Beside another connection that holds the write lock, the repair is left for a
            // later call after the same short look as a writer's start takes, rather than
            // keep the read waiting the whole busy timeout.
            store::CarrierCheck carriers(connection, store::RepairTime::later);
            const store::BriefBusyTimeout brief(connection, k_repair_look);
            (void)runs::recover_interrupted_runs(connection, store::now_ms(), carriers);
        }
        // The notes of runs that stand ended go as at a start that repairs: the sweep only
        // reads the store. Memory that runs out leaves them for the next start.
        try {
            (void)runs::remove_notes_of_ended_runs(connection);
        } catch (const std::bad_alloc&) {
        }
        return {};
    }
    // Before the general recovery of runs, which would otherwise fail interrupted marketing
    // runs without their executions, occurrences and events.
    TRY(marketing::recovery::recover_interrupted_marketing_work(connection));
    TRY(runs::correct_wait_deadlines(connection, store::now_ms()));
    TRY(runs::recover_interrupted_runs(connection, store::now_ms()));
    // A provider attempt ends within minutes; a reservation older than this was left by an
    // ended process and will never be settled by its attempt.
    constexpr std::int64_t abandoned_reservation_age_ms = 15 * 60 * 1000;
    TRY(ai::settle_abandoned_ai_cost_reservations(connection, store::now_ms() - abandoned_reservation_age_ms));
    TRY(runs::restore_recurrence_schedules(connection, store::now_ms()));
    // After the runs' own recovery closed the interrupted worker runs, and before the
    // scheduler starts: campaign task runs that never got their run are planned again.
    TRY(campaigns::reset_running_campaign_occurrences(connection));
    // The execution-location columns are guaranteed on every start and record their own
    // version the first time. Like the marketing and campaign repairs above, this runs on
    // the start's own connection: a second one would read the whole schema again.
    TRY(runs::ensure_cloud_readiness_schema(connection));
    remove_unrecorded_files(connection);
    // The marks of carriers that have ended and that no repair above met (a killed process
    // whose runs had all finished).
    platform::remove_gone_marks(store::carrier_folder(connection));
    // The marketing, campaign and execution-location openers above find their tables,
    // columns and versions in place, since the upgrade list makes them too (a new store
    // gets all of it in its one commit). Stamping the store as it is now still covers
    // whatever an opener had to add after all, so the next start finds it current; on a
    // store that was current nothing changed and nothing is written.
    return upgrade::stamp_as_current(connection);
}

// Failures to title, focus, hide or close a window are not essential: the start goes on.
Result<> setup_application(const platform::shell::AppHandle& app, const ProgramServices& services,
                           StorePreparation store) {
    auto& shell = app.shell();
    if (store == StorePreparation::in_setup)
        TRY(initialize_database());

    for (const char* label : legacy_window_labels)
        if (shell.find_window(label))
            (void)shell.hide(label);

    TRY(open_workspace_window(app));
    const std::string workspace(ipc::workspace_window_label);
    (void)shell.set_title(workspace, "Tovik");
    TRY(shell.show(workspace));
    (void)shell.focus(workspace);

    for (const auto& label : shell.labels()) {
        write_startup_line("[startup] webview window label=", label);
        if (label == workspace)
            continue;
        write_startup_line("[startup] hiding unexpected webview window label=", label);
        (void)shell.hide(label);
    }
    for (const char* label : legacy_provider_labels) {
        if (!shell.find_window(label))
            continue;
        write_startup_line("[startup] closing legacy provider webview label=", label);
        (void)shell.close(label);
    }
    TRY(start_background_scheduler(app, services.scheduler_passes));
    follow_store_changes(app);
    return {};
}

}  // namespace tovik::app
