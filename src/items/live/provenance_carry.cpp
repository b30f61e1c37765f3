/*
 * Decides which input items' provenance each output item inherits. For a step that carries
 * provenance it builds a table from an item's compact JSON text to a pool of sources, filled from
 * the input items directly, by running the operation on each item alone, or by group. Each output
 * item is then looked up by its own text, and one that is not found gets no sources. When no table
 * can be built, every item is given its bare provenance. A separate path credits all items of an
 * output to the one page that output names.
 */
#include "items/live/provenance_carry.h"

#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "items/live/item_provenance.h"
#include "items/operations/item_values.h"
#include "items/operations/local_item_operations.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "support/crypto.h"
#include "items/operations/setting_values.h"
#include "support/text.h"

namespace tovik::items {

namespace {

using ProvenanceTable = std::unordered_map<std::string, ProvenanceMerge>;

// Gives nullptr both for a value without a list and for one above the limit, so callers handle the
// two alike. The pointer leads into `value`.
const nlohmann::json* listed_items(const nlohmann::json& value) {
    const nlohmann::json* items = nullptr;
    if (value.is_array())
        items = &value;
    else if (value.is_object())
        if (auto found = value.find("items"); found != value.end() && found->is_array())
            items = &*found;
    return items && items->size() <= k_provenance_item_limit ? items : nullptr;
}

// Each input item run alone through the operation; every item it yields inherits the
// input item's provenance. Nothing when a run fails or yields no item list.
std::optional<ProvenanceTable> table_of_changed_items(std::string_view step_type, const nlohmann::json& settings,
                                                      const nlohmann::json& inputs,
                                                      const std::vector<ItemProvenance>& provenance) {
    ProvenanceTable table;
    for (size_t index = 0; index < inputs.size(); ++index) {
        // Running items singly is what shows which input an output item came from; a run over the
        // whole list would not tell.
        auto result = run_local_item_operation(step_type, settings, ItemList{inputs[index]});
        const nlohmann::json* yielded = result ? listed_items(*result) : nullptr;
        // `yielded` is tested first because it is null when the run failed, and `result` must not
        // be dereferenced then.
        if (!yielded || !result->is_object())
            return std::nullopt;
        // Equal outputs share one pool. If the operation drops "b", then {"a":1,"b":1} from one
        // page and {"a":1,"b":2} from another both yield {"a":1}, whose entry names both pages.
        for (const nlohmann::json& item : *yielded)
            merge_item_provenance(table[json::to_text(item)], provenance[index]);
    }
    return table;
}

// The provenance of a calculation's rows: each row pools the items of its group.
std::optional<ProvenanceTable> table_of_groups(std::string_view step_type, const nlohmann::json& settings,
                                               const nlohmann::json& inputs,
                                               const std::vector<ItemProvenance>& provenance) {
    // The operation is run again over all inputs to get its rows. A reported row whose text
    // differs from these rows finds no entry later and ends up without sources.
    auto result = run_local_item_operation(step_type, settings, ItemList(inputs.begin(), inputs.end()));
    const nlohmann::json* rows = result && result->is_object() ? listed_items(*result) : nullptr;
    if (!rows)
        return std::nullopt;
    std::optional<std::string> group_by;
    // A blank `groupBy` counts as none, which puts all inputs in one group.
    if (const std::string* path = items::text_setting(settings, "groupBy"))
        if (std::string_view trimmed = support::trim_white_space(*path); !trimmed.empty())
            group_by = std::string(trimmed);
    ProvenanceTable groups;
    for (size_t index = 0; index < inputs.size(); ++index) {
        // Rows are matched to groups by text, so this name and "Not provided" below have to equal
        // what the operation writes as a row's `group`. Otherwise the row finds no pool.
        std::string key = "all items";
        if (group_by) {
            const nlohmann::json* value = json::json_lookup_dot_path(inputs[index], *group_by);
            key = value ? json_value_to_text(value) : json_value_to_text(nlohmann::json("Not provided"));
        }
        merge_item_provenance(groups[key], provenance[index]);
    }
    ProvenanceTable table;
    for (const nlohmann::json& row : *rows) {
        const nlohmann::json* group = row.is_object() && row.contains("group") ? &row["group"] : nullptr;
        auto found = groups.find(json_value_to_text(group));
        // Finishing the group's pool first carries its incomplete and truncated marks into the
        // row's pool along with its sources.
        if (found != groups.end())
            merge_item_provenance(table[json::to_text(row)], finish_item_provenance(found->second, row));
    }
    return table;
}

}  // namespace

nlohmann::json apply_item_operation_with_provenance(std::string_view step_type, ItemCarry carry,
                                                    const nlohmann::json& settings, const nlohmann::json& input,
                                                    nlohmann::json output) {
    const nlohmann::json* inputs = listed_items(input);
    const nlohmann::json* outputs = listed_items(output);
    if (!inputs || !outputs)
        return attach_item_provenance(std::move(output), {});
    // `inputs` is known to be a list within the limit, so this holds one record per input item,
    // and indexing it by item position below stays in range.
    const std::vector<ItemProvenance> provenance = read_item_provenance_list(input);

    std::optional<ProvenanceTable> table;
    // The digest of each pooled input item, by its text: an output item of the same text (one
    // the operation passed on as it was) has that digest, and is not hashed again.
    std::unordered_map<std::string_view, std::string_view> input_digests;
    if (carry == ItemCarry::pooled) {
        table.emplace();
        for (size_t index = 0; index < inputs->size(); ++index) {
            // Equal input items share one pool, so an item listed twice with different pages keeps
            // both.
            auto entry = table->try_emplace(json::to_text((*inputs)[index])).first;
            merge_item_provenance(entry->second, provenance[index]);
            // Both views borrow: the key from the table, whose nodes stay put when an
            // unordered_map grows, and the digest from `provenance`, which is not changed. For a
            // repeated text the first digest stays, and it is the same one.
            input_digests.emplace(entry->first, provenance[index].item_digest);
        }
    } else if (carry == ItemCarry::item_by_item) {
        table = table_of_changed_items(step_type, settings, *inputs, provenance);
    } else if (carry == ItemCarry::by_group) {
        table = table_of_groups(step_type, settings, *inputs, provenance);
    }
    // This covers both a carry that builds no table, such as `fresh`, and a rerun that failed. The
    // empty list gives bare entries.
    if (!table)
        return attach_item_provenance(std::move(output), {});

    // Each output item's text serves both to find its entry and to make its digest, and the
    // entries, made from these very items, are attached without hashing the items again.
    static const ProvenanceMerge k_nothing_pooled;
    std::vector<ItemProvenance> carried;
    carried.reserve(outputs->size());
    for (const nlohmann::json& item : *outputs) {
        std::string text = json::to_text(item);
        auto found = table->find(text);
        auto same_input = input_digests.find(text);
        carried.push_back(finish_item_provenance(
            found == table->end() ? k_nothing_pooled : found->second,
            same_input == input_digests.end() ? support::sha256_hex(text) : std::string(same_input->second)));
    }
    return attach_own_item_provenance(std::move(output), carried);
}

nlohmann::json attach_observed_page_provenance(nlohmann::json output, std::string_view run_id,
                                               std::string_view step_run_id) {
    std::optional<ProvenanceSource> observed;
    // An unacceptable id or address leaves `observed` empty, so the items get no source instead of
    // a doubtful one. A plain array has no `sourcePageUrl` and ends the same way.
    if (output.is_object() && is_acceptable_provenance_id(run_id) && is_acceptable_provenance_id(step_run_id))
        if (const std::string* page = items::text_setting(output, "sourcePageUrl"))
            if (std::optional<std::string> address = acceptable_page_address(*page))
                observed = ProvenanceSource{*address, std::string(run_id), std::string(step_run_id), "observed_page"};
    std::vector<ItemProvenance> provenance;
    if (const nlohmann::json* items = listed_items(output))
        for (const nlohmann::json& item : *items) {
            // The digest covers the item alone, so changing `sourcePageUrl` on the output below
            // does not make it stale.
            ItemProvenance entry = bare_provenance(item);
            if (observed) {
                entry.sources.push_back(*observed);
                entry.complete = true;
            }
            provenance.push_back(std::move(entry));
        }
    if (output.is_object()) {
        // The stored field gets the same normalised address as the sources. An address that was
        // not accepted is removed from the output, not kept beside items that do not cite it.
        if (observed)
            output["sourcePageUrl"] = observed->url;
        else
            output.erase("sourcePageUrl");
    }
    return attach_own_item_provenance(std::move(output), provenance);
}

}  // namespace tovik::items
