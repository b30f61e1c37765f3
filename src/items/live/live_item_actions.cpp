/*
 * Works out the text to store for a finished step's output. The carry of the step's type picks the
 * path: an output is kept as reported, or gets the page it names itself, or is matched with the
 * step's settings and input items by apply_item_operation_with_provenance. The early returns come
 * before the database reads, so settings and input are fetched only for an item list that needs
 * them. Both public entry points run the same code and differ only in who reads the frozen
 * settings.
 */
#include "items/live/live_item_actions.h"

#include <span>
#include <utility>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "items/live/item_provenance.h"
#include "items/live/provenance_carry.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/runs/run_status.h"
#include "store/sqlite/query.h"

namespace tovik::items {
namespace {

bool is_item_list_output(const nlohmann::json& output) {
    if (output.is_array())
        return true;
    if (!output.is_object())
        return false;
    auto items = output.find("items");
    return items != output.end() && items->is_array();
}

// Columns are read by position, so their order must stay that of frozen_step_settings_columns.
Result<FrozenStepSettings> read_frozen_settings_row(const store::Row& row) {
    return FrozenStepSettings{TRY(row.text(0)), TRY(row.text(1))};
}

// The connected inputs of a step that takes items by several inputs (a merge), joined in
// their order, each item keeping its provenance.
Result<nlohmann::json> joined_action_input(store::Database& connection, const RunStepServices& services,
                                           std::string_view run_id, std::string_view step_run_id, bool test_run,
                                           std::span<const std::string_view> keys) {
    ItemList items;
    std::vector<ItemProvenance> provenance;
    for (std::string_view key : keys) {
        auto side = TRY(services.resolve_connected_step_inputs(connection, run_id, step_run_id, key, test_run));
        // An input that resolves to nothing is left out; the others are still joined.
        if (!side)
            continue;
        // The records must be read before the next loop moves the items out of `side`. Both lists
        // grow in step: sides of 2 and 3 items give 5 records, and record 2, counting from 0,
        // belongs to the first item of the second side.
        for (ItemProvenance& entry : read_item_provenance_list(*side))
            provenance.push_back(std::move(entry));
        for (nlohmann::json& item : output_items_array(std::move(*side)))
            items.push_back(std::move(item));
    }
    nlohmann::json input = {{"items", nlohmann::json(std::move(items))}};
    // The records are checked against the joined items once more. Should the counts differ, every
    // item falls back to its bare provenance, and above 10,000 items in total the input is marked
    // truncated without entries.
    return attach_item_provenance(std::move(input), provenance);
}

}  // namespace

Result<std::optional<nlohmann::json>> load_item_action_input(store::Database& connection,
                                                             const RunStepServices& services,
                                                             std::string_view run_id, std::string_view step_run_id,
                                                             bool test_run) {
    // Connections decide alone: once a step has them their result is final, even when it is
    // nothing, and the fallbacks below are not tried.
    if (TRY(services.has_input_connections(connection, run_id, step_run_id)))
        return services.resolve_connected_step_inputs(connection, run_id, step_run_id, "items", test_run);
    auto preceding = TRY(services.load_preceding_step_items(connection, run_id, step_run_id));
    if (!preceding && test_run)
        return services.load_prior_step_outputs_for_test(connection, run_id, step_run_id);
    return preceding;
}

namespace {

// `known` is the step run's frozen settings when the caller read them; else they are read
// here, once the output is known to need them.
Result<std::optional<std::string>> apply_item_action(store::Database& connection, const RunStepServices& services,
                                                     std::string_view run_id, std::string_view step_run_id,
                                                     std::string_view step_type,
                                                     const std::optional<std::string>& reported_output,
                                                     const FrozenStepSettings* known) {
    if (!reported_output)
        return std::optional<std::string>{};
    const ItemStep item_step = services.item_step_of(step_type);
    // This comes before the parse, so the output of such a step is kept byte for byte and need not
    // even be JSON.
    if (item_step.carry == ItemCarry::none)
        return reported_output;
    auto parsed = json::parse(*reported_output);
    if (!parsed)
        return fail("The item output is unreadable.");
    // The reported text is returned, not the parsed value written again, so its spacing and key
    // order survive.
    if (!is_item_list_output(*parsed))
        return reported_output;
    // The page comes from the output itself, so this path reads neither settings nor input.
    if (item_step.carry == ItemCarry::observed_page)
        return std::optional<std::string>(
            json::to_text(attach_observed_page_provenance(std::move(*parsed), run_id, step_run_id)));

    // Declared outside the block because `known` is made to point into it and is used after the
    // block ends.
    std::optional<FrozenStepSettings> read;
    if (!known) {
        // Built once, on first use, since the aliases are fixed. ?1 is the step run and ?2 the
        // run, in the order the arguments are bound below. A step run that belongs to another run
        // matches no row and so fails.
        static const std::string statement = "SELECT " + frozen_step_settings_columns("s", "r") +
                                             " FROM worker_step_runs s JOIN worker_runs r ON r.id=s.worker_run_id "
                                             "WHERE s.id=?1 AND r.id=?2";
        read = TRY(store::query_row(connection, statement, read_frozen_settings_row, step_run_id, run_id));
        if (!read)
            return fail("Query returned no rows");
        known = &*read;
    }
    const FrozenStepSettings& frozen = *known;
    auto settings = json::parse(frozen.settings_json);
    if (!settings)
        return fail("The item action settings are unreadable.");
    bool test_run = records::is_isolated_test_mode(frozen.execution_mode);

    nlohmann::json input;
    // Only a step whose single input is "items" can fall back to the preceding step or an earlier
    // run. With other inputs it gets just what its connections resolve to.
    const bool one_items_input = item_step.inputs.size() == 1 && item_step.inputs.front() == "items";
    if (item_step.carry == ItemCarry::fresh) {
        // Its items come from its own settings, so none inherits an input item's pages and
        // each keeps its bare provenance. Its input is not read: a first step, or one under
        // test with no earlier run, has none to read and must not fail for it.
        input = nlohmann::json{{"items", nlohmann::json::array()}};
    } else if (!one_items_input) {
        input = TRY(joined_action_input(connection, services, run_id, step_run_id, test_run, item_step.inputs));
    } else {
        // Having no input is not a failure here. It becomes an empty list, and the output items
        // then get entries without sources.
        auto loaded = TRY(load_item_action_input(connection, services, run_id, step_run_id, test_run));
        input = loaded ? std::move(*loaded) : nlohmann::json{{"items", nlohmann::json::array()}};
    }
    return std::optional<std::string>(json::to_text(
        apply_item_operation_with_provenance(step_type, item_step.carry, *settings, input, std::move(*parsed))));
}

}  // namespace

// With "s" and "r" this gives
// COALESCE(s.repair_config_json,s.config_json_snapshot,'{}'),r.execution_mode: the repair settings
// win over the snapshot, and an empty object serves when both are NULL. The aliases enter the SQL
// text as they are, so pass fixed names, not input.
std::string frozen_step_settings_columns(std::string_view step_run_alias, std::string_view run_alias) {
    std::string columns = "COALESCE(";
    columns.append(step_run_alias).append(".repair_config_json,").append(step_run_alias);
    columns.append(".config_json_snapshot,'{}'),").append(run_alias).append(".execution_mode");
    return columns;
}

Result<std::optional<std::string>> apply_live_item_action(store::Database& connection,
                                                          const RunStepServices& services, std::string_view run_id,
                                                          std::string_view step_run_id, std::string_view step_type,
                                                          const std::optional<std::string>& reported_output) {
    return apply_item_action(connection, services, run_id, step_run_id, step_type, reported_output, nullptr);
}

Result<std::optional<std::string>> apply_live_item_action(store::Database& connection,
                                                          const RunStepServices& services, std::string_view run_id,
                                                          std::string_view step_run_id, std::string_view step_type,
                                                          const std::optional<std::string>& reported_output,
                                                          const FrozenStepSettings& frozen) {
    // `frozen` is taken on trust as belonging to this step run, since no query here compares them.
    // It is only borrowed for the length of the call.
    return apply_item_action(connection, services, run_id, step_run_id, step_type, reported_output, &frozen);
}

}  // namespace tovik::items
