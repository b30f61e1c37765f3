/*
 * Extracts item lists from step outputs, live or stored as text, and picks job matches out of
 * stored results. `output_items_array` accepts any shape and falls back to an empty list, so
 * `read_saved_input_items` checks the shape itself before handing the parsed value to it.
 */
#include "items/operations/item_lists.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"

namespace tovik::items {

ItemList output_items_array(nlohmann::json output) {
    // `get_ref` yields an lvalue reference, so without the move the whole array would be copied.
    if (output.is_array())
        return std::move(output.get_ref<nlohmann::json::array_t&>());
    if (output.is_object()) {
        auto items = output.find("items");
        if (items != output.end() && items->is_array())
            return std::move(items->get_ref<nlohmann::json::array_t&>());
    }
    return {};
}

Result<ItemList> read_saved_input_items(std::string_view output_json) {
    auto parsed = json::parse(output_json);
    if (!parsed)
        return fail("The saved input is unreadable. Run the source steps again.");
    // Checked here because an empty result from `output_items_array` cannot tell a valid empty
    // list from a wrong shape.
    bool is_list = parsed->is_array();
    if (parsed->is_object()) {
        auto items = parsed->find("items");
        is_list = items != parsed->end() && items->is_array();
    }
    if (!is_list)
        return fail("The saved input is not an item list. Run the source steps again.");
    return output_items_array(std::move(*parsed));
}

std::vector<std::string> job_match_result_ids(
    const std::vector<std::pair<std::string, std::string>>& results) {
    std::vector<std::string> ids;
    for (const auto& [id, text] : results) {
        auto parsed = json::parse(text);
        // One unreadable or non-object result is passed over without affecting the others.
        if (!parsed || !parsed->is_object())
            continue;
        auto kind = parsed->find("resultKind");
        if (kind != parsed->end() && kind->is_string() && kind->get_ref<const std::string&>() == "job_match")
            ids.push_back(id);
    }
    return ids;
}

}  // namespace tovik::items
