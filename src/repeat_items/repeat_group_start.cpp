/*
 * Turns a repeat step that a run has reached into stored iterations. Work that needs only the
 * settings and the items comes first, outside the transaction: the count and size limits, then
 * binding and checking each item's body. Inside the transaction the step is confirmed as live, the
 * run's rows are checked, and the group and one pending iteration per item are inserted. Control
 * then passes to expand_repeat_iteration for index 0, or to complete_repeat_group for an empty
 * list, and a single commit covers it all.
 */
#include "repeat_items/repeat_group_start.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/body_steps.h"
#include "records/workers/step_type.h"
#include "repeat_items/item_bindings.h"
#include "repeat_items/repeat_iterations.h"
#include "run_records/step_run_transitions.h"
#include "steps/repeat_group_settings.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/transaction.h"
#include "task_calls/websites/website_permissions.h"

namespace tovik::repeat_items {
namespace {

constexpr std::int64_t k_default_item_limit = 25;
// 2 * 1024 * 1024 bytes of JSON text; an input of exactly this size still passes, since the test
// is "greater than".
constexpr size_t k_largest_input = 2097152;
// 8 * 1024 * 1024 bytes, shared by all items of the group: with 25 items that leaves about 335,544
// bytes for each prepared body.
constexpr size_t k_largest_prepared_steps = 8388608;

// Indexes count from 0 and messages from 1, so index 0 gives "Item 1: ...".
std::string item_prefixed(size_t index, const std::string& message) {
    std::string text = "Item ";
    text.append(std::to_string(index + 1)).append(": ").append(message);
    return text;
}

std::int64_t item_limit(const nlohmann::json& settings) {
    auto found = settings.find("maximumItems");
    // The JSON parser stores whole numbers from 0 up as unsigned. A negative number, a fraction
    // such as 10.0 or a string therefore falls through to the default of 25.
    if (found != settings.end() && found->is_number_unsigned())
        return static_cast<std::int64_t>(found->get<std::uint64_t>());
    return k_default_item_limit;
}

// A missing or non-text setting counts as "pause". The result is only stored in the group's row
// here; nothing in this function checks the word.
std::string failure_policy(const nlohmann::json& settings) {
    auto found = settings.find("onItemFailure");
    return found != settings.end() && found->is_string() ? found->get<std::string>() : "pause";
}

// The iteration stores this shape and read_stored_body later reads it back through
// steps::read_body_steps, so the keys have to remain those that reader accepts.
nlohmann::json body_step_json(const records::BodyStep& step) {
    return {{"id", step.id},
            {"stepType", step.step_type},
            {"label", step.label},
            {"config", step.config},
            {"incoming", nlohmann::json(step.incoming)}};
}

// Every item's prepared body, in item order, as the JSON lists the iterations store.
Result<std::vector<nlohmann::json>> prepare_bodies(const nlohmann::json& settings, const items::ItemList& items) {
    std::vector<records::BodyStep> body = TRY(steps::read_body_steps(settings));
    // The presence of the key decides, whatever its value: once it is there, the list has to be
    // readable for every prepared step.
    bool checks_websites = settings.contains("allowedWebsiteOrigins");
    size_t prepared_size = 0;
    std::vector<nlohmann::json> bodies;
    for (size_t index = 0; index < items.size(); ++index) {
        nlohmann::json prepared_body = nlohmann::json::array();
        for (const records::BodyStep& step : body) {
            records::BodyStep prepared = step;
            // Binding starts from the unbound step.config each time, so one item's values never
            // carry over to the next. A failure here is passed on as it comes, without
            // item_prefixed.
            prepared.config = TRY(bind_item_values(step.config, items[index], index));
            // Validation runs on the bound copy, because an item's value can make a setting
            // invalid that was fine as a template.
            if (auto checked = steps::validate_repeat_body_step_settings(prepared); !checked)
                return fail(item_prefixed(index, checked.error()));
            // Without declared origins the prepared addresses still have to be public
            // websites: an item value must not steer a signed-in profile to a local or
            // private address.
            std::set<std::string> allowed;
            // Reading the list inside the loop lets its error carry the item number. Without the
            // key, the set stays empty and goes to both website checks like that.
            if (checks_websites) {
                auto declared = browser::read_allowed_website_origins(settings);
                if (!declared)
                    return fail(item_prefixed(index, declared.error()));
                allowed = std::move(*declared);
            }
            auto pinned =
                task_calls::check_pinned_reader_source(prepared.config, allowed, task_calls::ItemAddresses::refused);
            if (!pinned)
                return fail(item_prefixed(index, pinned.error()));
            auto websites =
                task_calls::check_repeated_step_websites(prepared.config, allowed, task_calls::ItemAddresses::refused);
            if (!websites)
                return fail(item_prefixed(index, websites.error()));
            nlohmann::json written = body_step_json(prepared);
            // The sum runs across all items and is tested after each step, so preparation ends at
            // the first step over the limit. With three steps of 30,000 bytes per item, 279 steps
            // make 8,370,000 bytes and pass; the 280th, the first step of item 94, brings
            // 8,400,000 and fails.
            prepared_size += json::to_text(written).size();
            if (prepared_size > k_largest_prepared_steps)
                return fail("The repeated group's prepared steps exceed 8 MB. Reduce the item limit or pass smaller "
                            "item fields.");
            prepared_body.push_back(std::move(written));
        }
        // Exactly one entry is added per item, even for an empty body, so bodies[i] belongs to
        // items[i]; the insert loop in start_repeat_group depends on that.
        bodies.push_back(std::move(prepared_body));
    }
    return bodies;
}

// The step type may be NULL in the store; an empty optional equals no type name, so such a row is
// refused as not being a repeat step.
struct GroupPlace {
    std::optional<std::string> step_type;
    std::int64_t position = 0;
};

Result<GroupPlace> read_group_place_row(const store::Row& row) {
    return GroupPlace{TRY(row.optional_text(0)), TRY(row.integer(1))};
}

// Body steps connected to a step of the run before the group need that step completed
// with an item list.
Result<> check_outside_sources(store::Database& connection, const nlohmann::json& settings, std::string_view run_id,
                               std::int64_t group_position) {
    std::vector<records::BodyStep> body = TRY(steps::read_body_steps(settings));
    // All ids are collected before any connection is looked at, so a connection to a body step
    // further down the list also counts as inside the group.
    std::set<std::string> body_ids;
    for (const records::BodyStep& step : body)
        body_ids.insert(step.id);
    for (const records::BodyStep& step : body) {
        for (const nlohmann::json& connection_value : step.incoming) {
            // A connection that is no object or has no "fromStepId" becomes JSON null here and is
            // skipped by the string test below.
            const nlohmann::json& from = connection_value.is_object() && connection_value.contains("fromStepId")
                                             ? connection_value["fromStepId"]
                                             : nlohmann::json();
            if (!from.is_string() || from == "$item" || body_ids.contains(from.get<std::string>()))
                continue;
            // One plan step can have several runs in the same worker run; the completed one
            // nearest before the group wins. Runs at or behind the group's position do not count.
            auto output = TRY(store::query_row(
                connection,
                "SELECT output_json FROM worker_step_runs WHERE worker_run_id=?1 AND plan_step_id=?2 AND "
                "status='completed' AND position<?3 AND output_json IS NOT NULL ORDER BY position DESC LIMIT 1",
                store::read_optional_text_row, run_id, from.get<std::string>(), group_position));
            if (!output || !*output)
                return fail(step.label + " needs a completed item-list source before this repeated group.");
            auto parsed = json::parse(**output);
            if (!parsed)
                return fail(step.label + " has an unreadable item source.");
            // Both a bare array and an object with an "items" array are accepted. An empty list
            // passes, while {"items":"a"} does not.
            bool item_list = parsed->is_array() ||
                             (parsed->is_object() && parsed->contains("items") && (*parsed)["items"].is_array());
            if (!item_list)
                return fail(step.label + " needs a completed item-list source before this repeated group.");
        }
    }
    return {};
}

// When the run resolves to no authority there is nothing to compare and the group may go on.
// Otherwise each bound config is checked, so addresses that came from item values are covered, and
// the first refusal ends the start.
Result<> check_call_authority(store::Database& connection, const RepeatGroupServices& services,
                              std::string_view run_id, const std::vector<nlohmann::json>& bodies) {
    auto authority = TRY(services.resolve_child_call_authority(connection, run_id));
    if (!authority)
        return {};
    for (const nlohmann::json& body : bodies)
        for (const nlohmann::json& prepared : body)
            TRY(services.check_called_action_websites(prepared["config"], *authority));
    return {};
}

}  // namespace

Result<> start_repeat_group(store::Database& connection, const RepeatGroupServices& services,
                            const items::LiveStepRun& step, const nlohmann::json& settings, items::ItemList items) {
    TRY(steps::validate_repeat_group_settings(settings));
    std::int64_t limit = item_limit(settings);
    // The limit itself is allowed: with the default, 25 items pass and 26 fail.
    if (static_cast<std::int64_t>(items.size()) > limit) {
        std::string message = "This group received ";
        message.append(std::to_string(items.size())).append(" items, above its limit of ").append(std::to_string(limit));
        message.append(". Add a Limit items step or raise the limit before running it.");
        return fail(std::move(message));
    }
    if (json::to_text(nlohmann::json(items)).size() > k_largest_input)
        return fail("The repeated group's input exceeds 2 MB. Reduce or trim the items first.");
    std::vector<nlohmann::json> bodies = TRY(prepare_bodies(settings, items));

    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the rows between the checks below and the inserts. Taking it after prepare_bodies
    // keeps that lock short.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The bodies were prepared outside the transaction, so the step and its attempt have to be
    // confirmed again before anything is written.
    TRY(services.steps.accept_live_step_response(connection, step.profile_id, step.run_id, step.step_run_id,
                                                 step.attempt));
    TRY(check_call_authority(connection, services, step.run_id, bodies));
    auto place = TRY(store::query_row(connection, "SELECT step_type_snapshot,position FROM worker_step_runs WHERE id=?1",
                                      read_group_place_row, step.step_run_id));
    if (!place)
        return fail("Query returned no rows");
    if (place->step_type != records::step_types::repeat_items)
        return fail("Only a repeat step can start an item group.");
    // This branch commits although no group is created: the requeued step is itself a write and
    // would be lost without the commit.
    if (TRY(store::query_bool(connection, "SELECT status!='running' FROM worker_runs WHERE id=?1", step.run_id))) {
        if (!TRY(run_records::requeue_step_run(
                connection, step.step_run_id,
                run_records::paused_before_its_work("Paused before the repeated group started"))))
            return fail("The repeat step changed before the repeated group could start.");
        return transaction.commit();
    }
    // Only an 'active' group blocks a new one; completed, cancelled and aborted groups of the same
    // run do not.
    if (TRY(store::query_bool(connection,
                              "SELECT EXISTS(SELECT 1 FROM repeat_item_runs WHERE worker_run_id=?1 AND status='active')",
                              step.run_id)))
        return fail("Finish the current repeated group before starting another.");
    TRY(check_outside_sources(connection, settings, step.run_id, place->position));

    std::int64_t now = store::now_ms();
    auto group = TRY(connection.prepare(
        "INSERT INTO repeat_item_runs(parent_step_run_id,worker_run_id,profile_id,attempt_number,config_json,"
        "item_count,failure_policy,status,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,'active',?8)"));
    TRY(group.bind_all(step.step_run_id, step.run_id, step.profile_id, step.attempt, json::to_text(settings),
                       static_cast<std::int64_t>(items.size()), failure_policy(settings), now));
    TRY(group.run());
    auto iteration = TRY(connection.prepare(
        "INSERT INTO repeat_item_iterations(parent_step_run_id,iteration_index,input_json,body_json,status) "
        "VALUES(?1,?2,?3,?4,'pending')"));
    for (size_t index = 0; index < items.size(); ++index) {
        // The prepared statement is used once per item and has to be reset before new values can
        // be bound.
        iteration.reset();
        TRY(iteration.bind_all(step.step_run_id, static_cast<std::int64_t>(index), json::to_text(items[index]),
                               json::to_text(bodies[index])));
        TRY(iteration.run());
    }
    // These are the same keys that combine_repeat_outputs writes, so readers of the step's output
    // find one shape from the start to the end of the group.
    nlohmann::json progress = {{"completedIterations", 0},
                               {"skippedIterations", 0},
                               {"itemCount", static_cast<std::int64_t>(items.size())},
                               {"items", nlohmann::json::array()},
                               {"iterationResults", nlohmann::json::array()}};
    // The step has to be "iterating" before the calls below, because complete_repeat_group
    // completes it from that status only.
    if (!TRY(run_records::start_iterating_step_run(connection, step.step_run_id, json::to_text(progress))))
        return fail("The repeat step changed before the repeated group could start.");

    RepeatGroup started{step.step_run_id, step.run_id};
    // An empty list has no iteration to expand: the group completes with 0 completed, 0 skipped
    // and no items. Otherwise only index 0 gets step runs now and the other iterations stay
    // pending.
    if (items.empty())
        TRY(complete_repeat_group(connection, started, now));
    else
        TRY(expand_repeat_iteration(connection, services, started, 0, place->position, now));
    return transaction.commit();
}

}  // namespace tovik::repeat_items
