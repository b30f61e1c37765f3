#include "items/operations/output_kinds.h"

#include <array>

#include "items/operations/local_item_operations.h"
#include "records/workers/step_type.h"

namespace tovik::items {

bool step_type_produces_kind(std::string_view step_type, std::string_view kind) {
    // Vocabulary: the step types whose output is an item list, the item operations (their one
    // list) and the steps that make, read or pass on items besides them.
    static constexpr std::array<records::StepType, 7> k_other_item_producers = {
        records::step_types::condition,     records::step_types::merge_items,  records::step_types::create_items,
        records::step_types::extract_text,  records::step_types::repeat_items, records::step_types::extract_links,
        records::step_types::compare_items};
    if (kind == "items")
        return records::contains(k_local_item_operation_types, step_type) ||
               records::contains(k_other_item_producers, step_type);
    if (kind == "calculation")
        return step_type == records::step_types::aggregate_items;
    if (kind == "comparison")
        return step_type == records::step_types::compare_items;
    return false;
}

}  // namespace tovik::items
