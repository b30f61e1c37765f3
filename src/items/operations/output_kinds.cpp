#include "items/operations/output_kinds.h"

#include <algorithm>
#include <array>

#include "records/workers/step_type.h"

namespace tovik::items {

bool step_type_produces_kind(std::string_view step_type, std::string_view kind) {
    static constexpr std::array<records::StepType, 15> k_item_producers = {
        records::step_types::condition,
        records::step_types::sort_items,
        records::step_types::score_items,
        records::step_types::limit_items,
        records::step_types::edit_fields,
        records::step_types::merge_items,
        records::step_types::create_items,
        records::step_types::extract_text,
        records::step_types::filter_items,
        records::step_types::repeat_items,
        records::step_types::extract_links,
        records::step_types::compare_items,
        records::step_types::aggregate_items,
        records::step_types::deduplicate_items,
        records::step_types::inspect_listing_details};
    if (kind == "items")
        return std::ranges::find(k_item_producers, step_type, &records::StepType::id) != k_item_producers.end();
    if (kind == "calculation")
        return step_type == records::step_types::aggregate_items;
    if (kind == "comparison")
        return step_type == records::step_types::compare_items;
    return false;
}

}  // namespace tovik::items
