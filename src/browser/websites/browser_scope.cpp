/*
 * Works out which website origins limit the run bound to a profile, and acts on the answer. Up to
 * three sources count: the child call, the signed release and the active repeated group. Those
 * present are combined into one scope, with a key that names them. Pane navigation loads the scope
 * on each call; a refused address goes to the blocking pool, where the scope is loaded again and
 * compared before the pause is written in one transaction. A run's starting page is chosen from
 * the same scope.
 */
#include "browser/websites/browser_scope.h"

#include <nlohmann/json.hpp>

#include "browser/live_run_services.h"
#include "browser/pane/navigation_state.h"
#include "ipc/blocking_pool.h"
#include "json/parse.h"
#include "run_records/run_transitions.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::browser {

namespace {

// Serves both as the text the run is held with and as the message of the activity entry, so the
// two agree.
constexpr const char* k_block_message =
    "A page outside this task's allowed websites was blocked. Return to an allowed website before continuing. "
    "To add a website, open Website permissions on the task, review it, and start a new run.";

// Carries the worker id twice, from the browser's state row and from the run itself, so that the
// loader can compare them.
struct BoundRun {
    std::string run_id;
    std::optional<std::string> binding_worker_id;
    std::string run_worker_id;
};

// The newest active repeated group of the profile's run; settings is its config_json, still
// unparsed.
struct ActiveGroup {
    std::string run_id;
    std::string parent_step_run_id;
    std::string settings;
};

// Turns a parse failure into the caller's own message. Valid JSON that is not an object passes, so
// callers test is_object() before they look up a key.
Result<nlohmann::json> parse_settings(const std::string& text, const char* unreadable) {
    auto parsed = tovik::json::parse_or_discarded(text);
    if (parsed.is_discarded())
        return fail(unreadable);
    return parsed;
}

// On the blocking pool: the pause is one store transaction, which the main thread that
// refused the page must not wait for; the announcement is sent from here, as events may be,
// to the application while it lives.
void run_page_block_task(const platform::shell::WeakAppHandle& weak, std::string profile_id, BrowserScope scope,
                         std::string refused_address) {
    auto connection = store::open_database();
    if (!connection)
        return;
    auto blocked = block_page_outside_allowed_websites(*connection, profile_id, scope, refused_address);
    // False means that the scope had changed or the run was no longer live. Nothing was paused
    // then, so nothing is announced.
    if (!blocked || !*blocked)
        return;
    // The application may have closed while the pause was written; the pause then stays in the
    // store without an announcement.
    const platform::shell::AppHandle app = weak.lock();
    auto services = live_run_services();
    if (app.valid() && services->announce_run_state)
        services->announce_run_state(app, profile_id, scope.run_id);
}

}  // namespace

Result<AllowedOrigins> step_run_allowed_origins(store::Database& connection, std::string_view step_run_id) {
    auto run_id = TRY(store::query_row(
        connection, "SELECT worker_run_id FROM worker_step_runs WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, step_run_id));
    // The outer optional is empty when the step run has no row, the inner one when its
    // worker_run_id is NULL. Both become an empty run id.
    return run_step_allowed_origins(connection, run_id && *run_id ? std::string_view(**run_id) : std::string_view(),
                                    step_run_id);
}

Result<AllowedOrigins> run_step_allowed_origins(store::Database& connection, std::string_view run_id,
                                                std::string_view step_run_id) {
    AllowedOrigins allowed;
    // An empty id stands for a step run without a run: only its group can restrict it.
    if (!run_id.empty()) {
        auto services = live_run_services();
        auto call = TRY(read_scope_authority(services->child_call_authority, connection, run_id));
        auto release = TRY(read_scope_authority(services->signed_release_authority, connection, run_id));
        // An absent source goes in as nullopt, meaning no limit. An empty set would instead mean
        // that no origin is allowed.
        allowed = narrow_allowed_origins(call ? AllowedOrigins(call->allowed_origins) : std::nullopt,
                                         release ? AllowedOrigins(release->allowed_origins) : std::nullopt);
    }
    auto group_settings = TRY(store::query_row(
        connection,
        "SELECT r.config_json FROM repeat_item_children c JOIN repeat_item_runs r "
        "ON r.parent_step_run_id=c.parent_step_run_id WHERE c.step_run_id=?1",
        [](const store::Row& row) { return row.text(0); }, step_run_id));
    // Without a row the step run is not a child of a repeated item, so only the run's own limits
    // count.
    if (!group_settings)
        return allowed;
    auto settings = TRY(parse_settings(*group_settings, "This repeated group's website permissions are unreadable."));
    // A group that does not set this key adds no limit, but a key that is present and cannot be
    // read is a failure.
    if (!settings.is_object() || !settings.contains("allowedWebsiteOrigins"))
        return allowed;
    return narrow_allowed_origins(allowed, TRY(read_allowed_website_origins(settings)));
}

Result<std::optional<BrowserScope>> load_browser_scope(store::Database& connection, std::string_view profile_id) {
    // 'failed' is in the list, so a failed run keeps its limits while the profile is still bound
    // to it. A run in a status outside the list gives no row, and then neither a call nor a
    // release is read.
    auto run = TRY(store::query_row(
        connection,
        "SELECT r.id,b.worker_id,r.worker_id FROM browser_runtime_state b JOIN worker_runs r ON r.id=b.run_id "
        "WHERE b.profile_id=?1 AND r.status IN ('running','paused','waiting','approval_required','failed')",
        [](const store::Row& row) -> Result<BoundRun> {
            return BoundRun{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2))};
        },
        profile_id));
    auto services = live_run_services();
    std::optional<ScopeAuthority> call;
    if (run) {
        // A NULL worker in the state row equals no worker id, so it is refused as well.
        if (run->binding_worker_id != run->run_worker_id)
            return fail("The browser binding does not match its run; navigation is blocked.");
        call = TRY(read_scope_authority(services->child_call_authority, connection, run->run_id));
        if (call && call->profile_id != profile_id)
            return fail("The called run does not own this browser profile; navigation is blocked.");
    }
    auto group_row = TRY(store::query_row(
        connection,
        "SELECT r.worker_run_id,r.parent_step_run_id,r.config_json FROM repeat_item_runs r "
        "JOIN browser_runtime_state b ON b.run_id=r.worker_run_id JOIN worker_runs w ON w.id=r.worker_run_id "
        "WHERE b.profile_id=?1 AND r.status='active' AND w.status IN ('running','paused','approval_required') "
        "ORDER BY r.created_at DESC LIMIT 1",
        [](const store::Row& row) -> Result<ActiveGroup> {
            return ActiveGroup{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        profile_id));
    std::optional<std::set<std::string>> group_origins;
    if (group_row) {
        auto settings = TRY(parse_settings(group_row->settings, "The repeated website permissions are unreadable."));
        if (settings.is_object() && settings.contains("allowedWebsiteOrigins"))
            group_origins = TRY(read_allowed_website_origins(settings));
    }
    std::optional<ScopeAuthority> release;
    if (run)
        release = TRY(read_scope_authority(services->signed_release_authority, connection, run->run_id));

    std::string key;
    AllowedOrigins allowed;
    // Joins the parts with a bar between them: call c1, release r1 and group step s1 give
    // "invocation:c1|release:r1|s1", and a release alone gives "release:r1". The block later
    // compares this key to see whether the same sources still apply, so the order of the parts
    // must stay fixed.
    auto add_part = [&key](std::string_view part) {
        if (!key.empty())
            key.push_back('|');
        key.append(part);
    };
    if (call) {
        add_part(std::string("invocation:").append(call->id));
        // The call comes first and sets the origins directly; the later sources are combined with
        // whatever is there, which is still nullopt when there was no call.
        allowed = call->allowed_origins;
    }
    if (release) {
        add_part(std::string("release:").append(release->id));
        allowed = narrow_allowed_origins(allowed, release->allowed_origins);
    }
    if (group_origins) {
        // The group comes from a query of its own, so its run must be checked against the bound
        // run. A group that sets origins without a bound run is refused too.
        if (!run || group_row->run_id != run->run_id)
            return fail("Conflicting browser scopes prevent this navigation.");
        add_part(group_row->parent_step_run_id);
        allowed = narrow_allowed_origins(allowed, group_origins);
    }
    if (!allowed)
        return std::optional<BrowserScope>{};
    // Dereferencing run holds here: the call and the release are read only with a run, and group
    // origins without one have already failed.
    return std::optional<BrowserScope>(BrowserScope{run->run_id, std::move(key), std::move(*allowed)});
}

bool is_navigation_allowed(const platform::shell::AppHandle& app, std::string_view profile_id,
                           std::string_view address) {
    auto connection = store::open_database();
    if (!connection)
        return false;
    auto scope = load_browser_scope(*connection, profile_id);
    if (!scope)
        return false;
    // The outer result tells whether the scope could be read, the inner optional whether there is
    // one. Without a scope any address may load.
    if (!*scope)
        return true;
    if (check_address_in_allowed_websites((*scope)->allowed_origins, address))
        return true;
    // The task can outlive this call, so it owns copies of the profile id and the address and
    // takes over the scope, which is not read here again. The weak handle keeps the task from
    // holding the application open.
    ipc::run_blocking(app, [weak = platform::shell::WeakAppHandle(app), profile = std::string(profile_id),
                            scope = std::move(**scope), refused = std::string(address)]() mutable {
        run_page_block_task(weak, std::move(profile), std::move(scope), std::move(refused));
    });
    return false;
}

Result<std::string> choose_run_starting_page(store::Database& connection, std::string_view profile_id,
                                             const std::optional<std::string>& current_address,
                                             std::string_view fallback_address) {
    auto scope = TRY(load_browser_scope(connection, profile_id));
    if (!scope) {
        if (current_address && is_navigable_web_page(*current_address))
            return *current_address;
        return std::string(fallback_address);
    }
    std::vector<std::string> candidates;
    if (current_address)
        candidates.push_back(*current_address);
    // Repaired settings win over the step's snapshot, and ordering by position puts the earliest
    // open_page step first among the candidates.
    auto statement = TRY(connection.prepare(
        "SELECT COALESCE(repair_config_json,config_json_snapshot) FROM worker_step_runs "
        "WHERE worker_run_id=?1 AND step_type_snapshot='open_page' ORDER BY position"));
    TRY(statement.bind_all(scope->run_id));
    while (TRY(statement.step())) {
        auto text = TRY(statement.row().optional_text(0));
        // Candidates are gathered before any is tested, so one open_page step with unreadable
        // settings fails the choice even when the current address would do.
        auto settings = TRY(parse_settings(text.value_or(""), "The run's starting website is unreadable."));
        if (settings.is_object())
            if (auto url = settings.find("url"); url != settings.end() && url->is_string())
                candidates.push_back(url->get<std::string>());
    }
    candidates.emplace_back(fallback_address);
    // The first match wins: when the current address and the first step's page lie outside the
    // scope and the second step's page lies inside, the third candidate is returned.
    for (const std::string& candidate : candidates)
        if (check_address_in_allowed_websites(scope->allowed_origins, candidate))
            return candidate;
    return fail(
        "This run has no starting page within its approved websites. Review its starting page and marketplace "
        "permissions.");
}

Result<bool> block_page_outside_allowed_websites(store::Database& connection, std::string_view profile_id,
                                                 const BrowserScope& scope,
                                                 const std::optional<std::string>& refused_address) {
    // An immediate transaction takes SQLite's write lock at once, so no other connection can
    // change the scope between the comparison and the updates below.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // A refusal seen under a scope that has changed since is not recorded.
    auto current = TRY(load_browser_scope(connection, profile_id));
    if (!current || current->run_id != scope.run_id || current->key != scope.key ||
        current->allowed_origins != scope.allowed_origins)
        return false;
    // Only a live run takes the block; one that has ended records nothing.
    if (!TRY(run_records::hold_run_outside_its_websites(connection, scope.run_id, k_block_message)))
        return false;
    // States other than these two are kept, so 'idle' stays 'idle', while updated_at moves either
    // way. The run id in the WHERE clause spares a row bound to another run.
    auto pause_browser = TRY(connection.prepare(
        "UPDATE browser_runtime_state SET control_state=CASE WHEN control_state IN ('running','waiting_for_page') "
        "THEN 'paused' ELSE control_state END,updated_at=?3 WHERE profile_id=?1 AND run_id=?2"));
    TRY(pause_browser.bind_all(profile_id, scope.run_id, store::now_ms()));
    TRY(pause_browser.run());

    // Only the origin is recorded, which leaves the path and query of the refused page out of the
    // activity. It stays null without an address, or for one that does not parse, is not http or
    // https, or has no host name.
    nlohmann::json denied_origin = nullptr;
    if (refused_address)
        if (auto url = support::Url::parse(*refused_address);
            url && (url->scheme() == "http" || url->scheme() == "https") && !url->hostname().empty())
            denied_origin = url->origin();
    TRY(store::record_activity(connection, std::nullopt, scope.run_id, "task_website_blocked", k_block_message,
                               {{"authorityId", scope.key}, {"deniedOrigin", denied_origin}}));
    // The held run, the paused browser and the activity entry take effect together; the early
    // returns above commit nothing.
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::browser
