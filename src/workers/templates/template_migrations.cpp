/*
 * Brings stored workers, their steps and their plans up to the shape the templates expect, one
 * numbered migration at a time. A caller asks for a version, a table supplies the function, and
 * the ledger row is written after that function succeeds. A typical function selects its workers,
 * opens a place in the step positions, inserts a step, and adds the matching node to the stored
 * plan, tied to the step by its id. Several later versions build on earlier ones, so they must run
 * in ascending order. Version 52 stands apart: it derives a missing starter identity in its own
 * transaction.
 */
#include "workers/templates/template_migrations.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ipc/window_labels.h"
#include "items/live/save_results_step.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "records/engine/json_forms.h"
#include "records/workers/recipes.h"
#include "records/workers/step_type.h"
#include "run_records/worker_records.h"
#include "steps/plan_step_builder.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/schema_steps.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"
#include "workers/plans/plan_versions.h"
#include "workers/schedules/schedule_rules.h"
#include "workers/templates/starter_identity.h"
#include "workers/templates/templates.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

using Plan = records::ResponsibilityPlanDefinition;
using Node = records::ResponsibilityPlanStep;

// ---- Statements shared by the migrations ----------------------------------------------

// The first column of every row as text.
template <class... Args>
Result<std::vector<std::string>> texts(store::Database& connection, std::string_view sql, const Args&... args) {
    // The rows are collected into a vector before returning, so callers may write to the same
    // tables while they loop over the result.
    auto statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    return store::list_rows(statement, [](const store::Row& row) { return row.text(0); });
}

// The first column of the first row; no row and NULL both read as nothing.
template <class... Args>
Result<std::optional<std::string>> first_text(store::Database& connection, std::string_view sql,
                                              const Args&... args) {
    auto text = TRY(store::query_row(
        connection, sql, [](const store::Row& row) { return row.optional_text(0); }, args...));
    return text.value_or(std::nullopt);
}

template <class... Args>
Result<std::optional<int64_t>> first_integer(store::Database& connection, std::string_view sql,
                                             const Args&... args) {
    auto value = TRY(store::query_row(
        connection, sql, [](const store::Row& row) { return row.optional_integer(0); }, args...));
    return value.value_or(std::nullopt);
}

// The position must be free, since positions are unique per worker; callers either take the end or
// open a gap first with shift_steps_from. The returned id is what a plan node needs in
// worker_step_ids to own the step.
Result<std::string> insert_step(store::Database& connection, std::string_view worker_id, int64_t position,
                                records::StepType step_type, std::string_view label, std::string_view config,
                                bool enabled) {
    std::string id = store::new_id("step");
    int64_t now = store::now_ms();
    TRY(store::execute(
        connection,
        "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
        "updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?8)",
        id, worker_id, position, step_type.id(), label, config, enabled, now));
    return id;
}

Result<bool> has_step_of_type(store::Database& connection, std::string_view worker_id, records::StepType type) {
    return store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM worker_steps WHERE worker_id=?1 AND step_type=?2)", worker_id,
        type.id());
}

// One past the highest position: steps at 0, 1 and 4 give 5, and a worker without steps gives 0
// because the missing maximum becomes -1 before 1 is added.
Result<int64_t> end_position(store::Database& connection, std::string_view worker_id) {
    auto position = TRY(first_integer(
        connection, "SELECT COALESCE(MAX(position),-1)+1 FROM worker_steps WHERE worker_id=?1", worker_id));
    return position.value_or(0);
}

// Moves every step at `from` or later up by `by` places. The block first moves far out
// of the way and then back, so no two steps of the worker ever share a position on the
// way (positions are unique per worker).
Result<> shift_steps_from(store::Database& connection, std::string_view worker_id, int64_t from, int64_t by) {
    int64_t now = store::now_ms();
    // With from 3 and by 2, steps at 3 and 4 go to 100003 and 100004 here and to 5 and 6 in the
    // next statement, which subtracts 99998. Steps below 3 do not move.
    TRY(store::execute(
        connection,
        "UPDATE worker_steps SET position=position+100000,updated_at=?2 WHERE worker_id=?1 AND position>=?3",
        worker_id, now, from));
    // The lower bound finds the steps just moved out, which holds as long as ordinary positions
    // stay below 100000.
    return store::execute(
        connection,
        "UPDATE worker_steps SET position=position-?4,updated_at=?2 WHERE worker_id=?1 AND position>=?3",
        worker_id, now, from + 100000, 100000 - by);
}

// When several steps share the type, the lowest position is returned; nothing means the worker has
// no such step.
Result<std::optional<int64_t>> position_of_type(store::Database& connection, std::string_view worker_id,
                                                records::StepType type) {
    return first_integer(connection,
                         "SELECT position FROM worker_steps WHERE worker_id=?1 AND step_type=?2 ORDER BY position "
                         "LIMIT 1",
                         worker_id, type.id());
}

// Text that is not JSON reads as an empty object.
nlohmann::json settings_of(std::string_view text) {
    // Valid JSON of another kind, such as an array, is passed on unchanged, so callers test
    // is_object before they set a member.
    auto parsed = json::parse(text);
    return parsed ? std::move(*parsed) : nlohmann::json::object();
}

// ---- Plans ------------------------------------------------------------------------------

struct StoredPlan {
    // The row the plan was read from; write_plan saves back to this same row.
    std::string version_id;
    Plan plan;
};

// The worker's active plan; none when it has none or its text is not a plan document.
Result<std::optional<StoredPlan>> read_active_plan(store::Database& connection, std::string_view worker_id) {
    auto active = TRY(active_plan_of_worker(connection, worker_id));
    if (!active)
        return std::optional<StoredPlan>{};
    auto plan = records::read_from_text<Plan>(active->plan_json);
    if (!plan)
        return std::optional<StoredPlan>{};
    return std::optional<StoredPlan>(StoredPlan{active->version_id, std::move(*plan)});
}

// Unlike read_active_plan, this takes the id that the caller's query found on the worker. The
// worker_id test in the statement keeps a version that belongs to another worker from being read
// or rewritten.
Result<std::optional<StoredPlan>> read_plan_version(store::Database& connection,
                                                    const std::optional<std::string>& version_id,
                                                    std::string_view worker_id) {
    if (!version_id)
        return std::optional<StoredPlan>{};
    auto text = TRY(first_text(connection, "SELECT plan_json FROM responsibility_plan_versions WHERE id=?1 AND "
                                           "worker_id=?2",
                               *version_id, worker_id));
    if (!text)
        return std::optional<StoredPlan>{};
    auto plan = records::read_from_text<Plan>(*text);
    if (!plan)
        return std::optional<StoredPlan>{};
    return std::optional<StoredPlan>(StoredPlan{*version_id, std::move(*plan)});
}

// Rewrites the plan text in place: no new version is made, and the row's other columns, such as
// its status and source, keep their values. It must therefore be given the version id that the
// plan was read with.
Result<> write_plan(store::Database& connection, const StoredPlan& stored) {
    return store::execute(
        connection, "UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", stored.version_id,
        records::serialize_plan_definition(stored.plan));
}

// Makes order equal to the place in the vector again. Needed after nodes are inserted, erased or
// sorted, because order is stored with each node and does not follow the vector by itself.
void renumber(Plan& plan) {
    for (size_t index = 0; index < plan.steps.size(); ++index)
        plan.steps[index].order = static_cast<int64_t>(index);
}

// Searches in vector order and ignores both the order field and the enabled flag. The index is
// valid until the next insert or erase on the steps.
std::optional<size_t> first_node_of_type(const Plan& plan, records::StepType display_type) {
    for (size_t index = 0; index < plan.steps.size(); ++index)
        if (plan.steps[index].display_type == display_type)
            return index;
    return std::nullopt;
}

bool node_owns(const Node& node, std::string_view step_id) {
    return std::find(node.worker_step_ids.begin(), node.worker_step_ids.end(), step_id) != node.worker_step_ids.end();
}

// A node as the content migrations write it for a step of the worker.
Node migration_node(std::string_view step_id, records::StepType display_type, std::string_view title,
                    std::string_view description, std::string_view summary, nlohmann::json configuration, bool enabled,
                    std::vector<std::string> capabilities) {
    Node node;
    // The id is derived from the step, so step abc gives plan-abc; job_task_map_matches_runtime
    // builds its ids the same way.
    node.id = "plan-" + std::string(step_id);
    node.display_type = display_type.id();
    node.title = title;
    node.description = description;
    node.configuration_summary = summary;
    node.configuration = std::move(configuration);
    node.enabled = enabled;
    node.required_capabilities = std::move(capabilities);
    node.completion_behavior = "continue";
    node.safe_failure_behavior = "pause_and_explain";
    node.reordering_permitted = true;
    node.worker_step_ids = {std::string(step_id)};
    // Order, approval policy and the neighbouring types are left to the caller, as is a different
    // validation_state when the worker still needs setup.
    node.validation_state = "valid";
    return node;
}

Result<std::vector<std::string>> workers_of_template(store::Database& connection, std::string_view template_id) {
    return texts(connection, "SELECT id FROM workers WHERE template_id=?1", template_id);
}

// The worker's candidate profile has an approved career entry.
Result<bool> career_ready(store::Database& connection, std::string_view worker_id) {
    return store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM worker_candidate_profiles binding JOIN candidate_career_entries entry "
        "ON entry.candidate_profile_id=binding.candidate_profile_id AND entry.approved=1 WHERE "
        "binding.worker_id=?1)",
        worker_id);
}

// ---- Migrations 4 and 5: the built-in Reddit research worker --------------------------

constexpr std::string_view k_reddit_profile = "profile_reddit_researcher";

Result<std::optional<std::string>> oldest_reddit_worker(store::Database& connection) {
    return first_text(connection,
                      "SELECT id FROM workers WHERE template_id = 'reddit-researcher' ORDER BY created_at LIMIT 1");
}

Result<> rebuild_reddit_worker(store::Database& connection) {
    auto worker_id = TRY(oldest_reddit_worker(connection));
    if (!worker_id)
        return {};
    int64_t now = store::now_ms();
    // An existing profile row stays as it is, because OR IGNORE skips an insert that conflicts
    // with it. The profile is put in place before the worker definition that refers to it.
    TRY(store::execute(
        connection,
        "INSERT OR IGNORE INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,status,"
        "created_at,updated_at) VALUES (?1,'Personal Reddit','Reddit','https://www.reddit.com/',?2,'ready',?3,?3)",
        k_reddit_profile, ipc::browser_profile_key("profile_reddit_researcher"), now));
    std::string schedule = R"({"time":"09:00","timezone":"America/Los_Angeles"})";
    std::optional<int64_t> next_run = compute_next_run_at("daily", schedule, now);
    TRY(run_records::set_worker_daily_definition(
        connection, *worker_id, "Finds useful new Reddit conversations without repeating earlier findings.",
        "Uses a persistent Reddit session, checks newest search results, saves unique post titles and links, and "
        "pauses with a clear recovery message if the session is signed out.",
        schedule, next_run, k_reddit_profile, now));
    // The old steps must go first: the new ones are numbered from 0 and would collide with them.
    // The step ids change as well, since each inserted row gets a fresh one.
    TRY(store::execute(connection, "DELETE FROM worker_steps WHERE worker_id=?1", *worker_id));

    struct RedditStep {
        records::StepType type;
        std::string_view label;
        std::string_view config;
    };
    // The array order becomes the step order. The session check comes before the links are
    // collected, so that a signed-out page is noticed before anything is gathered or saved.
    const RedditStep steps[] = {
        {records::step_types::open_page, "Open newest Reddit search",
         R"({"url":"https://www.reddit.com/search/?q=indie%20game%20marketing&type=posts&sort=new"})"},
        {records::step_types::wait, "Wait for Reddit results", R"({"milliseconds":2500})"},
        {records::step_types::check_session, "Confirm Reddit is signed in",
         R"({"message":"Reddit is signed out. Take control, sign in to the Personal Reddit session, then retry this step.","signedOutSelector":"a[href*='/login'], faceplate-tracker[noun='login'], button[aria-label*='Log In']"})"},
        {records::step_types::extract_links, "Collect unique Reddit posts",
         R"({"canonicalize":true,"includeUrlContains":"/comments/","maxItems":50,"minTitleLength":12,"selector":"[data-testid='post-title']"})"},
        {records::step_types::save_result, "Save only new Reddit posts", R"({"title":"Reddit post"})"},
    };
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_steps (id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
        "updated_at) VALUES (?1,?2,?3,?4,?5,?6,1,?7,?7)"));
    int64_t position = 0;
    for (const RedditStep& step : steps) {
        // SQLite does not accept new bindings on a statement that has been stepped until it is
        // reset, so every round starts with this; on the first round it has no effect.
        insert.reset();
        TRY(insert.bind_all(store::new_id("step"), *worker_id, position++, step.type.id(), step.label, step.config,
                            now));
        TRY(insert.run());
    }
    return {};
}

Result<> equip_reddit_screenshots(store::Database& connection) {
    auto worker_id = TRY(first_text(
        connection, "SELECT id FROM workers WHERE template_id='reddit-researcher' ORDER BY created_at LIMIT 1"));
    if (!worker_id)
        return {};
    auto links = TRY(connection.prepare(
        "SELECT id,config_json FROM worker_steps WHERE worker_id=?1 AND step_type='extract_links' ORDER BY position "
        "LIMIT 1"));
    TRY(links.bind_all(*worker_id));
    // The step is optional: without an extract_links step the screenshot part below still runs.
    // Members other than the two set here, such as maxItems, keep their values.
    if (TRY(links.step())) {
        std::string step_id = TRY(links.row().text(0));
        nlohmann::json settings = settings_of(TRY(links.row().text(1)));
        if (settings.is_object()) {
            settings["selector"] = "[data-testid='post-title']";
            settings["canonicalize"] = true;
        }
        TRY(store::execute(connection, "UPDATE worker_steps SET config_json=?2,updated_at=?3 WHERE id=?1", step_id,
                           json::to_text(settings), store::now_ms()));
    }
    if (TRY(has_step_of_type(connection, *worker_id, records::step_types::capture_screenshot)))
        return {};
    int64_t position = TRY(end_position(connection, *worker_id));
    TRY(insert_step(connection, *worker_id, position, records::step_types::capture_screenshot,
                    "Capture Reddit results page", "{}", true));
    return {};
}

// ---- Migrations 34 to 37: marketplace buyers ------------------------------------------

Result<> add_marketplace_message_step(store::Database& connection) {
    // The recipe is matched as plain text, so it need not be readable as JSON. Workers without a
    // recipe drop out through the join.
    auto statement = TRY(connection.prepare(
        "SELECT w.id,w.active_plan_version_id FROM workers w JOIN worker_recipes r ON r.worker_id=w.id WHERE "
        "w.template_id='marketplace-buyer' AND r.recipe_json LIKE '%ai_generated%'"));
    auto selected = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<std::pair<std::string, std::optional<std::string>>> {
        return std::pair{TRY(row.text(0)), TRY(row.optional_text(1))};
    }));
    for (const auto& [worker_id, plan_id] : selected) {
        auto step_id = TRY(first_text(
            connection,
            "SELECT id FROM worker_steps WHERE worker_id=?1 AND step_type='prepare_marketplace_messages' LIMIT 1",
            worker_id));
        // An existing step is reused rather than duplicated, and its id is still offered to the
        // plan below, so a worker with the step but no link gets the link.
        if (!step_id) {
            auto position = TRY(first_integer(
                connection, "SELECT COALESCE(MAX(position)+1,0) FROM worker_steps WHERE worker_id=?1", worker_id));
            step_id = TRY(insert_step(connection, worker_id, position.value_or(0),
                                      records::step_types::prepare_marketplace_messages,
                                      "Prepare grounded seller messages for review", R"({"onFailure":"pause"})", true));
        }
        auto stored = TRY(read_plan_version(connection, plan_id, worker_id));
        if (!stored)
            continue;
        auto node = first_node_of_type(stored->plan, records::step_types::prepare_message);
        // The plan is rewritten when it has a prepare_message node that does not yet own the step.
        // Nothing adds the node here: a plan without one keeps its text.
        if (!node || node_owns(stored->plan.steps[*node], *step_id))
            continue;
        stored->plan.steps[*node].worker_step_ids.push_back(*step_id);
        TRY(write_plan(connection, *stored));
    }
    return {};
}

Result<> move_marketplace_message_step_last(store::Database& connection) {
    auto workers = TRY(texts(connection,
                             "SELECT DISTINCT w.id FROM workers w JOIN worker_steps s ON s.worker_id=w.id WHERE "
                             "w.template_id='marketplace-buyer' AND s.step_type='prepare_marketplace_messages'"));
    for (const std::string& worker_id : workers) {
        // The message step is left out of the maximum, so the target is one past the others: with
        // others at 0, 1 and 4 and the message step at 2 it moves to 5. Running it again gives the
        // same position. The plan is not touched, because nodes refer to steps by id.
        auto position = TRY(first_integer(connection,
                                          "SELECT COALESCE(MAX(position)+1,0) FROM worker_steps WHERE worker_id=?1 AND "
                                          "step_type<>'prepare_marketplace_messages'",
                                          worker_id));
        TRY(store::execute(connection,
                           "UPDATE worker_steps SET position=?2,updated_at=?3 WHERE worker_id=?1 AND "
                           "step_type='prepare_marketplace_messages'",
                           worker_id, position.value_or(0), store::now_ms()));
    }
    return {};
}

Result<> disable_public_marketplace_sign_in_checks(store::Database& connection) {
    // One matching open_page step is enough to switch off all sign-in checks of that worker. The
    // test is on the settings text and does not ask whether the page step is enabled.
    return store::execute(
        connection,
        "UPDATE worker_steps SET is_enabled=0,updated_at=?1 WHERE step_type='check_session' AND worker_id IN "
        "(SELECT w.id FROM workers w JOIN worker_steps s ON s.worker_id=w.id WHERE "
        "w.template_id='marketplace-buyer' AND s.step_type='open_page' AND (s.config_json LIKE '%ebay.com/%' "
        "OR s.config_json LIKE '%craigslist.org/%'))",
        store::now_ms());
}

Result<> add_listing_detail_inspection(store::Database& connection) {
    // Asks for workers that collect links and have no inspection step yet, so a worker that
    // already has one gets neither a second step nor a plan change.
    auto statement = TRY(connection.prepare(
        "SELECT w.id,w.active_plan_version_id,r.recipe_json FROM workers w JOIN worker_recipes r ON "
        "r.worker_id=w.id WHERE w.template_id='marketplace-buyer' AND EXISTS(SELECT 1 FROM worker_steps s WHERE "
        "s.worker_id=w.id AND s.step_type='extract_links') AND NOT EXISTS(SELECT 1 FROM worker_steps s WHERE "
        "s.worker_id=w.id AND s.step_type='inspect_listing_details')"));
    struct Selected {
        std::string worker_id;
        std::optional<std::string> plan_id;
        std::string recipe_json;
    };
    auto selected = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<Selected> {
        return Selected{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2))};
    }));
    for (const Selected& worker : selected) {
        nlohmann::json recipe = settings_of(worker.recipe_json);
        // Stays null when the recipe is unreadable or has no inputs object, and budget and
        // location then come from the fallback of text_member_or.
        nlohmann::json answers;
        if (recipe.is_object() && recipe.contains("inputs") && recipe["inputs"].is_object())
            answers = recipe["inputs"].value("answers", nlohmann::json());
        nlohmann::json settings = {{"budget", json::text_member_or(answers, "budget")},
                                   {"kind", "marketplace"},
                                   {"location", json::text_member_or(answers, "location")}};
        int64_t at = TRY(items::migration_first_result_step_position(connection, worker.worker_id));
        // Every step from this position on moves up by one before the insert, so the new step
        // takes the place and the former occupant follows it.
        TRY(shift_steps_from(connection, worker.worker_id, at, 1));
        std::string step_id =
            TRY(insert_step(connection, worker.worker_id, at, records::step_types::inspect_listing_details,
                            "Check visible price and location details", json::to_text(settings), true));

        auto stored = TRY(read_plan_version(connection, worker.plan_id, worker.worker_id));
        if (!stored || first_node_of_type(stored->plan, records::step_types::inspect_listing_details))
            continue;
        size_t index =
            first_node_of_type(stored->plan, records::step_types::save_findings).value_or(stored->plan.steps.size());
        // Done before the insert, while index still names the first node to move. With orders 0,
        // 1, 2 and index 2, the last node becomes 3 and the new one takes 2.
        for (size_t later = index; later < stored->plan.steps.size(); ++later)
            ++stored->plan.steps[later].order;
        Node node = migration_node(step_id, records::step_types::inspect_listing_details, "Check visible details",
                                   "Tovik recognizes only explicit price and location text and leaves ambiguous "
                                   "details unverified.",
                                   "Uses visible listing text only", settings, true, {"local.inspect_listing_details"});
        node.order = static_cast<int64_t>(index);
        node.approval_policy = "none";
        node.predecessor_types = {std::string(records::step_types::extract.id())};
        node.successor_types = {std::string(records::step_types::save_findings.id())};
        stored->plan.steps.insert(stored->plan.steps.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
        TRY(write_plan(connection, *stored));
    }
    return {};
}

// ---- Migrations 41 to 48 and 51: job application assistants ---------------------------

Result<> write_link_settings(store::Database& connection, const std::vector<std::pair<std::string, std::string>>& steps,
                             const std::function<void(nlohmann::json&)>& change) {
    // Text that does not parse is replaced by an object holding just what change adds, while valid
    // JSON of another kind is written back without a call to change. Every listed step gets a new
    // updated_at.
    for (const auto& [step_id, config] : steps) {
        nlohmann::json settings = settings_of(config);
        if (settings.is_object())
            change(settings);
        TRY(store::execute(connection, "UPDATE worker_steps SET config_json=?2,updated_at=?3 WHERE id=?1", step_id,
                           json::to_text(settings), store::now_ms()));
    }
    return {};
}

Result<std::vector<std::pair<std::string, std::string>>> step_settings(store::Database& connection,
                                                                      std::string_view sql) {
    auto statement = TRY(connection.prepare(sql));
    return store::list_rows(statement, [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
        return std::pair{TRY(row.text(0)), TRY(row.text(1))};
    });
}

Result<> current_indeed_job_card_links(store::Database& connection) {
    auto steps = TRY(step_settings(
        connection,
        "SELECT DISTINCT s.id,s.config_json FROM worker_steps s JOIN workers w ON w.id=s.worker_id WHERE "
        "w.template_id='job-application-assistant' AND s.step_type='extract_links' AND EXISTS(SELECT 1 FROM "
        "worker_steps o WHERE o.worker_id=w.id AND o.step_type='open_page' AND o.config_json LIKE '%indeed.com/%')"));
    return write_link_settings(connection, steps, [](nlohmann::json& settings) {
        settings["selector"] = R"(a[data-jk], a.jcs-JobTitle, a[href*="jk="])";
        settings["includeUrlContains"] = "jk=";
        settings["canonicalize"] = true;
        settings["canonicalQueryParams"] = nlohmann::json::array({"jk"});
        // Migration 42 finds the steps to tighten by this member name and path in the settings
        // text, so the two must stay in step.
        settings["canonicalPath"] = "/viewjob";
    });
}

Result<> strict_indeed_job_identity(store::Database& connection) {
    auto steps = TRY(step_settings(
        connection,
        "SELECT s.id,s.config_json FROM worker_steps s JOIN workers w ON w.id=s.worker_id WHERE "
        "w.template_id='job-application-assistant' AND s.step_type='extract_links' AND s.config_json LIKE "
        "'%canonicalPath%/viewjob%'"));
    TRY(write_link_settings(connection, steps,
                            [](nlohmann::json& settings) { settings["requireCanonicalQueryParams"] = true; }));
    // These two addresses are the bare view page without a jk parameter, so rows stored under them
    // cannot be told apart by job. They are removed for all job assistants, whichever step saved
    // them.
    return store::execute(connection,
                          "DELETE FROM worker_results WHERE worker_id IN (SELECT id FROM workers WHERE "
                          "template_id='job-application-assistant') AND source_url IN "
                          "('https://www.indeed.com/viewjob','https://indeed.com/viewjob')");
}

// Shown on the résumé and cover letter nodes alike; which of the two is chosen follows
// career_ready at the time of the migration.
constexpr std::string_view k_career_ready_summary = "Automatic \u00B7 confirmed career evidence only";
constexpr std::string_view k_career_missing_summary = "Add your career history to turn this on";

Result<> add_tailored_resumes(store::Database& connection) {
    for (const std::string& worker_id : TRY(workers_of_template(connection, "job-application-assistant"))) {
        if (TRY(has_step_of_type(connection, worker_id, records::step_types::prepare_tailored_resumes)))
            continue;
        // One answer drives the step's enabled flag and the node's flag, summary and
        // validation_state, so step and plan are written in agreement. An unready worker still
        // gets both, switched off.
        bool ready = TRY(career_ready(connection, worker_id));
        int64_t position = TRY(end_position(connection, worker_id));
        std::string step_id =
            TRY(insert_step(connection, worker_id, position, records::step_types::prepare_tailored_resumes,
                            "Create a tailored résumé for every new job",
                            R"({"approvalPolicy":"automatic_with_guardrails","onFailure":"pause"})", ready));
        auto stored = TRY(read_active_plan(connection, worker_id));
        if (!stored || first_node_of_type(stored->plan, records::step_types::compose_tailored_resume))
            continue;
        Node node = migration_node(
            step_id, records::step_types::compose_tailored_resume, "Create a tailored résumé",
            "Tovik uses AI to choose and professionally present the strongest confirmed experience for every new job.",
            ready ? k_career_ready_summary : k_career_missing_summary,
            {{"approvalPolicy", "automatic_with_guardrails"}, {"skillId", "grounded-resume-tailor"}}, ready,
            {"jobs.compose_tailored_resume"});
        node.order = static_cast<int64_t>(stored->plan.steps.size());
        node.setup_requirements = {"candidate_profile", "ai_provider"};
        node.approval_policy = "automatic";
        node.predecessor_types = {std::string(records::step_types::save_findings.id())};
        node.validation_state = ready ? "valid" : "setup_required";
        stored->plan.steps.push_back(std::move(node));
        TRY(write_plan(connection, *stored));
    }
    return {};
}

Result<> tailored_resume_before_final_capture(store::Database& connection) {
    auto workers =
        TRY(texts(connection, "SELECT DISTINCT worker_id FROM worker_steps WHERE step_type='prepare_tailored_resumes'"));
    for (const std::string& worker_id : workers) {
        auto resume = TRY(position_of_type(connection, worker_id, records::step_types::prepare_tailored_resumes));
        auto capture = TRY(position_of_type(connection, worker_id, records::step_types::capture_screenshot));
        if (resume && capture && *capture < *resume) {
            // Positions are unique per worker, so the résumé step is parked at -1 while the
            // capture takes its place. With capture at 5 and résumé at 6, the résumé passes
            // through -1 and the steps end with résumé at 5 and capture at 6.
            TRY(store::execute(
                connection,
                "UPDATE worker_steps SET position=-1 WHERE worker_id=?1 AND step_type='prepare_tailored_resumes' "
                "AND position=?2",
                worker_id, *resume));
            TRY(store::execute(connection,
                               "UPDATE worker_steps SET position=?2,updated_at=?3 WHERE worker_id=?1 AND "
                               "step_type='capture_screenshot' AND position=?4",
                               worker_id, *resume, store::now_ms(), *capture));
            TRY(store::execute(connection,
                               "UPDATE worker_steps SET position=?2,updated_at=?3 WHERE worker_id=?1 AND "
                               "step_type='prepare_tailored_resumes' AND position=-1",
                               worker_id, *capture, store::now_ms()));
        }
        // The plan is put in order whether or not the steps were swapped, since its node order is
        // kept separately.
        auto stored = TRY(read_active_plan(connection, worker_id));
        if (!stored)
            continue;
        auto resume_node = first_node_of_type(stored->plan, records::step_types::compose_tailored_resume);
        if (!resume_node)
            continue;
        Node node = std::move(stored->plan.steps[*resume_node]);
        stored->plan.steps.erase(stored->plan.steps.begin() + static_cast<std::ptrdiff_t>(*resume_node));
        // Looked up after the erase, because removing the résumé node shifts later indexes. From
        // save, capture, résumé the capture is found at 1 and the result is save, résumé, capture;
        // without a capture node the résumé goes last.
        size_t index =
            first_node_of_type(stored->plan, records::step_types::capture_record).value_or(stored->plan.steps.size());
        stored->plan.steps.insert(stored->plan.steps.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
        renumber(stored->plan);
        TRY(write_plan(connection, *stored));
    }
    return {};
}

// Works on the steps alone; the matching plan nodes are added by job_task_map_matches_runtime in
// migration 47.
Result<> durable_job_application_queue(store::Database& connection) {
    for (const std::string& worker_id : TRY(workers_of_template(connection, "job-application-assistant"))) {
        // The last save_result step is the anchor, so the new steps follow all saving. A worker
        // without one is skipped.
        auto save = TRY(first_integer(connection,
                                      "SELECT position FROM worker_steps WHERE worker_id=?1 AND step_type='save_result' "
                                      "ORDER BY position DESC LIMIT 1",
                                      worker_id));
        if (!save)
            continue;
        // Opens two places at once: with the save at 4, a step at 5 moves to 7, the queue step
        // takes 5 and the reading step 6. A type that is already present is not inserted again.
        TRY(shift_steps_from(connection, worker_id, *save + 1, 2));
        if (!TRY(has_step_of_type(connection, worker_id, records::step_types::queue_job_matches)))
            TRY(insert_step(connection, worker_id, *save + 1, records::step_types::queue_job_matches,
                            "Put matching jobs into your application queue", R"({"maximumJobsPerRun":20})", true));
        if (!TRY(has_step_of_type(connection, worker_id, records::step_types::read_job_postings)))
            TRY(insert_step(connection, worker_id, *save + 2, records::step_types::read_job_postings,
                            "Read every queued job posting",
                            R"({"maximumJobsPerRun":20,"minimumDescriptionLength":120})", true));
    }
    return {};
}

Result<> grounded_job_application_preparation(store::Database& connection) {
    auto workers =
        TRY(texts(connection, "SELECT DISTINCT worker_id FROM worker_steps WHERE step_type='prepare_tailored_resumes'"));
    for (const std::string& worker_id : workers) {
        if (TRY(has_step_of_type(connection, worker_id, records::step_types::prepare_job_applications)))
            continue;
        auto resume = TRY(position_of_type(connection, worker_id, records::step_types::prepare_tailored_resumes));
        if (!resume)
            continue;
        // Makes room directly behind the résumé step, so that preparing and submitting come before
        // whatever followed it: résumé at 6 puts them at 7 and 8.
        TRY(shift_steps_from(connection, worker_id, *resume + 1, 2));
        // True when one bound profile has an approved career entry together with an approved full
        // name and an approved email. It decides whether the preparation step starts enabled.
        bool complete = TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM worker_candidate_profiles binding WHERE binding.worker_id=?1 AND "
            "EXISTS(SELECT 1 FROM candidate_career_entries entry WHERE "
            "entry.candidate_profile_id=binding.candidate_profile_id AND entry.approved=1) AND EXISTS(SELECT 1 FROM "
            "candidate_profile_facts fact WHERE fact.candidate_profile_id=binding.candidate_profile_id AND "
            "fact.approved=1 AND fact.fact_type='full_name') AND EXISTS(SELECT 1 FROM candidate_profile_facts fact "
            "WHERE fact.candidate_profile_id=binding.candidate_profile_id AND fact.approved=1 AND "
            "fact.fact_type='email'))",
            worker_id));
        TRY(insert_step(connection, worker_id, *resume + 1, records::step_types::prepare_job_applications,
                        "Prepare the correct application for every job",
                        R"({"submissionPolicy":"automatic_with_confirmed_rules","onMissingInformation":"pause"})",
                        complete));
        // Inserted switched off regardless of how complete the profile is, so this migration does
        // not itself turn submission on.
        TRY(insert_step(
            connection, worker_id, *resume + 2, records::step_types::submit_job_applications,
            "Submit complete job applications",
            R"({"submissionPolicy":"automatic_with_confirmed_rules","duplicateGate":true,"uncertainOutcome":"stop"})",
            false));
    }
    return {};
}

// Pairs a worker step type with the wording of its plan node. The type is used to find the step;
// the node itself is built as a website_action.
struct JobNode {
    records::StepType step_type;
    std::string_view title;
    std::string_view description;
    std::string_view summary;
};

// Migration 51 looks for the word application in the titles of website_action nodes, so the
// wording of the last two rows also fixes where the cover letter node goes.
constexpr JobNode k_job_nodes[] = {
    {records::step_types::queue_job_matches, "Queue matching jobs",
     "Tovik keeps one durable queue item for every genuinely new job.", "Up to the saved per-run limit"},
    {records::step_types::read_job_postings, "Read each full posting",
     "Tovik opens each queued job and saves its complete description before creating materials.",
     "Persistent signed-in website session"},
    {records::step_types::prepare_job_applications, "Prepare each application",
     "Tovik pairs the exact job, grounded résumé, and confirmed candidate information.",
     "Unknown required answers pause safely"},
    {records::step_types::submit_job_applications, "Submit complete applications",
     "Tovik submits only through a validated website-specific contract, with duplicate and uncertain-outcome "
     "protection.",
     "Off until the website contract is validated"},
};

Result<> job_task_map_matches_runtime(store::Database& connection) {
    for (const records::Worker& worker : TRY(query_worker_summaries(connection, std::nullopt))) {
        if (worker.template_id != "job-application-assistant")
            continue;
        auto stored = TRY(read_active_plan(connection, worker.id));
        if (!stored)
            continue;
        Plan& plan = stored->plan;
        for (const JobNode& row : k_job_nodes) {
            auto statement = TRY(connection.prepare(
                "SELECT id,is_enabled FROM worker_steps WHERE worker_id=?1 AND step_type=?2 ORDER BY position LIMIT 1"));
            TRY(statement.bind_all(worker.id, row.step_type.id()));
            if (!TRY(statement.step()))
                continue;
            std::string step_id = TRY(statement.row().text(0));
            bool enabled = TRY(statement.row().boolean(1));
            // Ownership is tested by step id rather than by title or type, so a node that already
            // carries the step under another wording prevents a duplicate.
            if (std::any_of(plan.steps.begin(), plan.steps.end(),
                            [&](const Node& node) { return node_owns(node, step_id); }))
                continue;
            steps::PlanStepParts parts;
            parts.id = "plan-" + step_id;
            parts.step_type = records::step_types::website_action.id();
            parts.title = row.title;
            parts.description = row.description;
            parts.configuration_summary = row.summary;
            parts.configuration = nlohmann::json::object();
            parts.enabled = enabled;
            // Provisional: the sort below places the node by the position of its step, and
            // renumber then overwrites this value.
            parts.order = static_cast<int64_t>(plan.steps.size());
            parts.worker_step_ids = {step_id};
            Node node = TRY(steps::build_responsibility_plan_step(connection, worker, std::move(parts)));
            // The submit node is marked as needing setup even if its step happens to be enabled,
            // in line with its summary text.
            if (row.step_type == records::step_types::submit_job_applications) {
                node.approval_policy = "automatic_with_confirmed_rules";
                node.validation_state = "setup_required";
            }
            plan.steps.push_back(std::move(node));
        }
        std::map<std::string, int64_t> positions;
        for (const records::WorkerStep& step : TRY(load_worker_steps(connection, worker.id)))
            positions[step.id] = step.position;
        // A node sorts by the earliest step it owns: steps at 6 and 4 give 4. A node that owns no
        // known step gets its order plus 10000, so order 2 gives 10002 and it lands behind the
        // others while keeping its rank among its like.
        auto key = [&](const Node& node) {
            std::optional<int64_t> smallest;
            for (const std::string& id : node.worker_step_ids)
                if (auto found = positions.find(id); found != positions.end())
                    smallest = smallest ? std::min(*smallest, found->second) : found->second;
            return smallest ? *smallest : node.order + 10000;
        };
        // The key reads order for nodes without steps, so renumber has to wait until the sort is
        // done. Equal keys keep their earlier sequence.
        std::stable_sort(plan.steps.begin(), plan.steps.end(),
                         [&](const Node& a, const Node& b) { return key(a) < key(b); });
        renumber(plan);
        TRY(write_plan(connection, *stored));
    }
    return {};
}

Result<> job_task_map_readiness_matches_execution(store::Database& connection) {
    auto statement = TRY(connection.prepare(
        "SELECT plan.id,plan.plan_json FROM workers worker JOIN responsibility_plan_versions plan ON "
        "plan.id=worker.active_plan_version_id WHERE worker.template_id='job-application-assistant'"));
    auto rows = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
        return std::pair{TRY(row.text(0)), TRY(row.text(1))};
    }));
    for (const auto& [version_id, plan_json] : rows) {
        auto plan = records::read_from_text<Plan>(plan_json);
        if (!plan)
            continue;
        bool changed = false;
        for (Node& node : plan->steps) {
            if ((node.display_type != records::step_types::website_action &&
                 node.display_type != records::step_types::compose_tailored_resume) ||
                node.worker_step_ids.empty())
                continue;
            bool any_enabled = false;
            std::optional<std::string> first_type;
            for (const std::string& id : node.worker_step_ids) {
                auto enabled = TRY(first_integer(connection, "SELECT COALESCE(is_enabled,0) FROM worker_steps WHERE id=?1", id));
                any_enabled = any_enabled || enabled.value_or(0) != 0;
                // Takes the type of the first listed step that still exists; an id without a row
                // leaves it empty and the next id is tried.
                if (!first_type)
                    first_type = TRY(first_text(connection, "SELECT step_type FROM worker_steps WHERE id=?1", id));
            }
            // Only a node whose steps are all off is marked, and only for submitting, preparing or
            // résumé steps; a disabled queue or reading step leaves its node as it is. The mark
            // goes one way, so nodes with an enabled step keep their stored state.
            if (!any_enabled && first_type &&
                (*first_type == records::step_types::submit_job_applications ||
                 *first_type == records::step_types::prepare_job_applications ||
                 *first_type == records::step_types::prepare_tailored_resumes)) {
                node.validation_state = "setup_required";
                changed = true;
            }
        }
        if (changed)
            TRY(write_plan(connection, StoredPlan{version_id, std::move(*plan)}));
    }
    return {};
}

Result<> grounded_tailored_cover_letters(store::Database& connection) {
    for (const std::string& worker_id : TRY(workers_of_template(connection, "job-application-assistant"))) {
        if (TRY(has_step_of_type(connection, worker_id, records::step_types::prepare_tailored_cover_letters)))
            continue;
        auto applications = TRY(position_of_type(connection, worker_id, records::step_types::prepare_job_applications));
        int64_t at = applications ? *applications : TRY(end_position(connection, worker_id));
        TRY(shift_steps_from(connection, worker_id, at, 1));
        bool ready = TRY(career_ready(connection, worker_id));
        std::string step_id =
            TRY(insert_step(connection, worker_id, at, records::step_types::prepare_tailored_cover_letters,
                            "Write a tailored cover letter for every new job",
                            R"({"approvalPolicy":"automatic_with_guardrails","onFailure":"pause"})", ready));
        auto stored = TRY(read_active_plan(connection, worker_id));
        if (!stored || first_node_of_type(stored->plan, records::step_types::compose_cover_letter))
            continue;
        Plan& plan = stored->plan;
        size_t index = plan.steps.size();
        // The search is case-sensitive and takes the first hit, so among the titles of migration
        // 47 Prepare each application matches before Submit complete applications, and Queue
        // matching jobs does not. Without a hit the node goes last.
        for (size_t candidate = 0; candidate < plan.steps.size(); ++candidate)
            if (plan.steps[candidate].display_type == records::step_types::website_action &&
                plan.steps[candidate].title.find("application") != std::string::npos) {
                index = candidate;
                break;
            }
        Node node = migration_node(step_id, records::step_types::compose_cover_letter, "Write a tailored cover letter",
                                   "Tovik writes a concise job-specific letter using only confirmed career information.",
                                   ready ? k_career_ready_summary : k_career_missing_summary,
                                   {{"approvalPolicy", "automatic_with_guardrails"},
                                    {"skillId", "grounded-cover-letter-writer"}},
                                   ready, {"jobs.compose_cover_letter"});
        node.order = static_cast<int64_t>(index);
        node.optional = true;
        node.removal_permitted = true;
        node.setup_requirements = {"candidate_profile", "ai_provider"};
        node.approval_policy = "automatic";
        node.predecessor_types = {std::string(records::step_types::save_findings.id())};
        node.validation_state = ready ? "valid" : "setup_required";
        plan.steps.insert(plan.steps.begin() + static_cast<std::ptrdiff_t>(index), std::move(node));
        renumber(plan);
        TRY(write_plan(connection, *stored));
    }
    return {};
}

// The function gets the connection alone and reports failure through its result, in which case no
// ledger row is written.
struct ContentMigration {
    int version;
    std::string_view name;
    Result<> (*apply)(store::Database&);
};

// Looked up by version, so the order of the rows does not decide the order of execution; the
// caller does that by the versions it asks for. Number and name are what the ledger receives, so
// changing a number would make its migration look unapplied.
constexpr ContentMigration k_content_migrations[] = {
    {4, "scheduled_step_tests_and_reddit_worker", rebuild_reddit_worker},
    {5, "native_browser_screenshots", equip_reddit_screenshots},
    {34, "visible_marketplace_message_preparation", add_marketplace_message_step},
    {35, "align_marketplace_message_node_order", move_marketplace_message_step_last},
    {36, "public_marketplace_search_without_false_sign_in_pause", disable_public_marketplace_sign_in_checks},
    {37, "explicit_visible_listing_details", add_listing_detail_inspection},
    {41, "current_indeed_job_card_links", current_indeed_job_card_links},
    {42, "strict_indeed_job_identity", strict_indeed_job_identity},
    {43, "automatic_grounded_tailored_resumes", add_tailored_resumes},
    {44, "tailored_resume_before_final_capture", tailored_resume_before_final_capture},
    {45, "durable_job_application_queue", durable_job_application_queue},
    {46, "grounded_job_application_preparation", grounded_job_application_preparation},
    {47, "job_task_map_matches_runtime", job_task_map_matches_runtime},
    {48, "job_task_map_readiness_matches_execution", job_task_map_readiness_matches_execution},
    {51, "grounded_tailored_cover_letters", grounded_tailored_cover_letters},
};

// ---- Migration 52: the starter identity of older tasks ---------------------------------

std::string host_without_www(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url)
        return {};
    std::string host = url->hostname();
    while (host.starts_with("www."))
        host.erase(0, 4);
    return host;
}

struct IdentityEvidence {
    // Refers to the caller's vector and does not copy it, so the evidence must not outlive the
    // steps it was built from. None of the tests asks whether a step is enabled.
    const std::vector<records::WorkerStep>& steps;

    bool has_type(records::StepType type) const {
        return std::any_of(steps.begin(), steps.end(), [&](const auto& step) { return step.step_type == type; });
    }
    bool has_setting(records::StepType type, const char* key, std::string_view value) const {
        return std::any_of(steps.begin(), steps.end(), [&](const records::WorkerStep& step) {
            if (step.step_type != type)
                return false;
            nlohmann::json settings = settings_of(step.config_json);
            // The contains test comes first because operator[] on a mutable object would add the
            // missing key. The value must be a string equal to the one given; a number or null
            // does not match.
            return settings.is_object() && settings.contains(key) && settings[key] == value;
        });
    }
    bool opens_host(std::string_view host) const {
        return std::any_of(steps.begin(), steps.end(), [&](const records::WorkerStep& step) {
            if (step.step_type != records::step_types::open_page)
                return false;
            nlohmann::json settings = settings_of(step.config_json);
            return settings.is_object() && settings.contains("url") && settings["url"].is_string() &&
                   host_without_www(settings["url"].get<std::string>()) == host;
        });
    }
};

std::optional<std::string> recipe_candidate(const std::optional<records::TaskRecipe>& recipe,
                                            const IdentityEvidence& evidence) {
    if (!recipe)
        return std::nullopt;
    const std::string& path = recipe->starting_path;
    std::string_view segment = path;
    // Keeps what follows the last dot: marketplace.reddit-researcher.research gives research, and
    // a path without a dot is used whole.
    if (auto dot = segment.rfind('.'); dot != std::string_view::npos)
        segment = segment.substr(dot + 1);
    auto has_capability = [&](std::string_view id) {
        return std::any_of(recipe->stages.begin(), recipe->stages.end(),
                           [&](const auto& stage) { return stage.capability_id == id; });
    };
    // The path alone is not accepted as proof: it also takes a queue step or a save step that
    // marks its results as job_match.
    if (segment == "jobs" && (evidence.has_type(records::step_types::queue_job_matches) ||
                              evidence.has_setting(records::step_types::save_result, "resultKind", "job_match")))
        return "job-application-assistant";
    if (segment == "news" && evidence.opens_host("news.ycombinator.com") &&
        evidence.has_type(records::step_types::extract_links))
        return "ai-news-scout";
    // Two templates end in research, so the full path has to decide between them before the steps
    // are asked.
    if (segment == "research" && path == "marketplace.website-monitor.research" &&
        evidence.has_type(records::step_types::open_page))
        return "website-monitor";
    if (segment == "research" && path == "marketplace.reddit-researcher.research" &&
        evidence.opens_host("reddit.com"))
        return "reddit-researcher";
    // Needs all three capabilities among the recipe stages and no enabled step beyond the
    // placeholder wait, since the Marketing stages live in the plan.
    if (segment == "marketing" && has_capability("marketing.build_brand_brief") &&
        has_capability("marketing.plan_content") && has_capability("marketing.compose_draft") &&
        has_only_placeholder_steps(evidence.steps))
        return "marketing-assistant";
    if (segment == "marketplace" &&
        evidence.has_setting(records::step_types::save_result, "resultKind", "marketplace_match"))
        return "marketplace-buyer";
    return std::nullopt;
}

// The plan fields come from a left join and are empty when no active plan of this worker was
// found, while active_plan_version_id still holds what the worker points to. With it,
// decide_identity tells a worker without a plan from one whose plan could not be used.
struct IdentityCandidateRow {
    std::string worker_id;
    std::optional<std::string> recipe_json;
    std::optional<std::string> plan_json;
    std::optional<std::string> plan_template_id;
    std::optional<int64_t> plan_template_version;
    std::optional<std::string> active_plan_version_id;
};

bool plan_is_consistent(const Plan& plan, const IdentityCandidateRow& row,
                        const std::vector<records::WorkerStep>& steps) {
    if (plan.worker_id != row.worker_id)
        return false;
    for (const Node& node : plan.steps)
        for (const std::string& id : node.worker_step_ids)
            if (std::none_of(steps.begin(), steps.end(), [&](const auto& step) { return step.id == id; }))
                return false;
    // Both halves or neither, which also lets the lookup below and decide_identity read the
    // version without testing it again.
    if (plan.template_id.has_value() != plan.template_version.has_value())
        return false;
    if (plan.template_id && !find_starter_template(*plan.template_id, *plan.template_version))
        return false;
    // The row's own template columns are compared when they are filled. A row that names a
    // template for a document that names none is rejected as well.
    if (row.plan_template_id && plan.template_id != row.plan_template_id)
        return false;
    if (row.plan_template_version &&
        (!plan.template_version || static_cast<int64_t>(*plan.template_version) != *row.plan_template_version))
        return false;
    return true;
}

bool has_node_type(const Plan& plan, records::StepType type) {
    return std::any_of(plan.steps.begin(), plan.steps.end(), [&](const Node& node) { return node.display_type == type; });
}

std::optional<StarterIdentity> decide_identity(const IdentityCandidateRow& row,
                                               const std::vector<records::WorkerStep>& steps) {
    std::optional<records::TaskRecipe> recipe;
    if (row.recipe_json)
        if (auto read = records::read_from_text<records::TaskRecipe>(*row.recipe_json))
            recipe = std::move(*read);
    std::optional<Plan> plan;
    if (row.plan_json)
        if (auto read = records::read_from_text<Plan>(*row.plan_json))
            plan = std::move(*read);
    IdentityEvidence evidence{steps};
    std::optional<std::string> candidate = recipe_candidate(recipe, evidence);

    // The worker points to a plan, but the plan was not found active or could not be read. That is
    // uncertain evidence, so the identity stays open instead of being taken from the recipe.
    if (row.active_plan_version_id && !plan)
        return std::nullopt;
    if (plan && !plan_is_consistent(*plan, row, steps))
        return std::nullopt;

    if (plan && plan->template_id) {
        const std::string& named = *plan->template_id;
        uint32_t version = *plan->template_version;
        // The recipe can veto the plan's name, and a recipe candidate stands for version 1 only.
        // Without a candidate, any version that the template lookup accepts may pass.
        if (candidate && (*candidate != named || version != 1))
            return std::nullopt;
        // Marketing must have its exact stage plan and placeholder steps. The other templates must
        // have no enabled Marketing stage and must contain both a search_collect and an extract
        // node.
        bool shape = named == "marketing-assistant"
                         ? is_marketing_stage_plan(plan->steps) && has_only_placeholder_steps(steps)
                         : !plan_has_marketing_stage(plan->steps) &&
                               has_node_type(*plan, records::step_types::search_collect) &&
                               has_node_type(*plan, records::step_types::extract);
        // How much support the plan's name needs depends on the template. website-monitor and
        // marketing-assistant need no more than the shape; marketplace-buyer and
        // job-application-assistant need one telling step type or setting; failing that, any name
        // needs the recipe to agree. So a plan naming ai-news-scout passes just with a matching
        // recipe and version 1.
        bool proven = named == "website-monitor" || named == "marketing-assistant" ||
                      (named == "marketplace-buyer" &&
                       (evidence.has_setting(records::step_types::inspect_listing_details, "kind", "marketplace") ||
                        evidence.has_type(records::step_types::prepare_marketplace_messages))) ||
                      (named == "job-application-assistant" &&
                       (evidence.has_type(records::step_types::prepare_tailored_resumes) ||
                        evidence.has_type(records::step_types::prepare_job_applications) ||
                        evidence.has_type(records::step_types::queue_job_matches) ||
                        evidence.has_type(records::step_types::read_job_postings))) ||
                      (candidate == named && version == 1);
        if (shape && proven)
            return StarterIdentity{named, version};
        // A plan that names a template never takes the recipe's identity instead.
        return std::nullopt;
    }

    if (!candidate)
        return std::nullopt;
    // From here on the plan, if there is one, names no template. For Marketing it must still show
    // the exact stages; for the other candidates the recipe and steps are enough.
    if (plan && *candidate == "marketing-assistant" && !is_marketing_stage_plan(plan->steps))
        return std::nullopt;
    return StarterIdentity{*candidate, 1};
}

Result<> decide_starter_identities(store::Database& connection) {
    // Takes workers that have neither template column set and were not installed from the library.
    // The left joins keep those without a recipe or an active plan, which decide_identity then
    // judges on what is there.
    auto statement = TRY(connection.prepare(
        "SELECT w.id,r.recipe_json,p.plan_json,p.template_id,p.template_version,w.active_plan_version_id FROM "
        "workers w LEFT JOIN worker_recipes r ON r.worker_id=w.id LEFT JOIN responsibility_plan_versions p ON "
        "p.id=w.active_plan_version_id AND p.worker_id=w.id AND p.status='active' WHERE w.template_id IS NULL AND "
        "w.template_version IS NULL AND NOT EXISTS(SELECT 1 FROM task_library_installations i WHERE "
        "i.worker_id=w.id)"));
    // Collected before the loop, because adopting a template changes the very rows the query
    // filters on.
    auto rows = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<IdentityCandidateRow> {
        return IdentityCandidateRow{TRY(row.text(0)),          TRY(row.optional_text(1)),
                                    TRY(row.optional_text(2)), TRY(row.optional_text(3)),
                                    TRY(row.optional_integer(4)), TRY(row.optional_text(5))};
    }));
    for (const IdentityCandidateRow& row : rows) {
        std::vector<records::WorkerStep> steps = TRY(load_worker_steps(connection, row.worker_id));
        auto identity = decide_identity(row, steps);
        // An undecided worker keeps its empty columns and does not stop the others. Since version
        // 52 is recorded afterwards, it is not examined again by this migration.
        if (!identity)
            continue;
        TRY(run_records::adopt_worker_template(connection, row.worker_id, identity->template_id,
                                               identity->template_version));
    }
    return {};
}

}  // namespace

Result<> seed_template_definitions(store::Database& connection) {
    // A definition already stored under a conflicting key is left untouched, so seeding can be
    // repeated; a changed definition needs a new key to be stored.
    auto insert = TRY(connection.prepare(
        "INSERT OR IGNORE INTO responsibility_template_definitions(id,version,category,name,definition_json,status,"
        "created_at) VALUES(?1,?2,?3,?4,?5,'active',?6)"));
    for (const records::PlanTemplate& definition : list_template_plan_definitions()) {
        insert.reset();
        TRY(insert.bind_all(definition.id, definition.version, definition.category, definition.name,
                            records::write_text(definition), store::now_ms()));
        TRY(insert.run());
    }
    return {};
}

Result<> apply_template_content_migration(store::Database& connection, int version) {
    for (const ContentMigration& migration : k_content_migrations) {
        if (migration.version != version)
            continue;
        // A version already in the ledger succeeds without running again, and an unknown version
        // falls through the loop and succeeds too.
        if (TRY(store::migration_applied(connection, version)))
            return {};
        // A failure returns here, before the version is recorded, so the migration stays due. No
        // transaction is begun in this function; keeping the changes and the ledger row together
        // is up to the caller.
        TRY(migration.apply(connection));
        return store::record_migration(connection, version, migration.name);
    }
    return {};
}

Result<> apply_stable_task_starter_identity(store::Database& connection) {
    if (TRY(store::migration_applied(connection, 52)))
        return {};
    // Immediate takes the write lock at once, so the rows read as evidence cannot be changed by
    // another connection before they are acted on. The connection must not already be inside a
    // transaction, because SQLite does not nest BEGIN.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(decide_starter_identities(connection));
    // Recorded in the same transaction as the adoptions, so either both are committed or neither
    // is.
    TRY(store::record_migration(connection, 52, "stable_task_starter_identity"));
    return transaction.commit();
}

}  // namespace tovik::workers
