/*
 * Lists callable versions as JSON, grouped by task, each with whether it could run now. The rows
 * are read first, then each snapshot is loaded and its browser resolved. Grouping relies on the
 * query's order, so a changed ORDER BY could split a task into several entries. A version that
 * cannot run stays in the list with its reason, while a snapshot that fails to load ends the
 * listing.
 */
#include "runs/calls/callable_catalog.h"

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "runs/calls/called_task_browser.h"
#include "store/sqlite/statement.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::runs {

namespace {

struct CatalogRow {
    records::CallableVersionPin pin;
    int64_t number = 0;
};

nlohmann::json version_entry(store::Database& connection, const CatalogRow& row, const records::Snapshot& snapshot) {
    // One result answers three fields: a value makes the version available, its ExplicitStart form
    // means a browser is created at the first run, and an error becomes the blocked reason.
    auto browser = resolve_called_worker_browser(connection, snapshot);
    bool available = browser.has_value();
    // `available` is tested first because the result may be dereferenced only when it holds a
    // value.
    bool creates_browser = available && std::holds_alternative<called_browser::ExplicitStart>(*browser);
    return {{"pin", records::to_value(row.pin)},
            {"versionNumber", row.number},
            {"interface", records::to_value(snapshot.interface)},
            {"permissions", records::to_value(snapshot.permissions)},
            {"executionKind", all_step_settings_valid(snapshot) ? "local" : "browser"},
            {"createsBrowserOnFirstRun", creates_browser},
            {"executionAvailable", available},
            {"blockedReason", available ? nlohmann::json(nullptr) : nlohmann::json(browser.error())}};
}

}  // namespace

Result<nlohmann::json> list_callable_catalog(store::Database& connection) {
    // The limit counts versions, not tasks, so the last task listed may lack its older ones.
    store::Statement statement = TRY(connection.prepare(
        "SELECT v.task_id,v.id,v.digest,v.version_number FROM task_callable_versions v JOIN workers w ON "
        "w.id=v.task_id ORDER BY w.name,v.task_id,v.version_number DESC LIMIT 1000"));
    // Rows are collected before any snapshot is loaded, so the loads do not query the connection
    // while this statement is partway through its rows.
    std::vector<CatalogRow> rows;
    while (TRY(statement.step())) {
        const store::Row& row = statement.row();
        rows.push_back({{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))}, TRY(row.integer(3))});
    }
    nlohmann::json catalog = nlohmann::json::array();
    // Rows for task A at versions 3 and 2, then task B at version 1, give two entries: A with
    // versions 3 and 2 and the title from 3, then B.
    for (const CatalogRow& row : rows) {
        records::Snapshot snapshot = TRY(task_calls::load_callable_snapshot(connection, row.pin));
        nlohmann::json version = version_entry(connection, row, snapshot);
        // Rows come ordered by task, so a task's versions follow one another and the
        // newest one, read first, gives the entry its title.
        if (!catalog.empty() && catalog.back()["taskId"] == row.pin.task_id) {
            catalog.back()["versions"].push_back(std::move(version));
            continue;
        }
        catalog.push_back({{"taskId", row.pin.task_id},
                           {"title", snapshot.title},
                           {"versions", nlohmann::json::array({std::move(version)})}});
    }
    return catalog;
}

}  // namespace tovik::runs
