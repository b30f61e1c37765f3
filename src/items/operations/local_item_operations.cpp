/*
 * Routes one item step to the operation that carries it out, by comparing the step type with one
 * constant after another. Settings and items pass through unread, so each operation checks its own
 * settings and words its own failures, and its result goes back to the caller unchanged. Because
 * each match returns at once, the item list is moved at most once.
 */
#include "items/operations/local_item_operations.h"

#include <nlohmann/json.hpp>

#include "items/operations/item_operations.h"
#include "items/operations/listing_criteria.h"
#include "records/workers/step_type.h"

namespace tovik::items {

Result<nlohmann::json> run_local_item_operation(std::string_view operation, const nlohmann::json& settings,
                                                ItemList items) {
    if (operation == records::step_types::sort_items)
        return sort_items(settings, std::move(items));
    if (operation == records::step_types::limit_items)
        return limit_items(settings, std::move(items));
    if (operation == records::step_types::filter_items)
        return filter_items(settings, std::move(items));
    if (operation == records::step_types::deduplicate_items)
        return deduplicate_items(settings, std::move(items));
    if (operation == records::step_types::edit_fields)
        return edit_fields(settings, std::move(items));
    // This step type is served by a function of a different name, declared apart from the others
    // in listing_criteria.h.
    if (operation == records::step_types::inspect_listing_details)
        return check_listing_criteria(settings, std::move(items));
    if (operation == records::step_types::score_items)
        return score_items(settings, std::move(items));
    if (operation == records::step_types::aggregate_items)
        return aggregate_items(settings, std::move(items));
    return fail("This local item operation is not implemented");
}

}  // namespace tovik::items
