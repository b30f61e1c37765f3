#pragma once
// How the items a step hands on relate to the items it took: the words in which the step
// type table (steps/step_type_table.h) tells this area what provenance a step's output items
// carry and which item inputs it reads. This area sits below the table, so the facts are
// handed in (`RunStepServices::item_step_of`, or the caller's argument).

#include <span>
#include <string_view>

namespace tovik::items {

enum class ItemCarry {
    none,           // the output is stored as reported, with no provenance
    observed_page,  // items read from a page: each names the page the step observed
    fresh,          // items the step makes from its own settings: each keeps its bare provenance
    pooled,         // input items passed on: an output item pools the provenance of the inputs with its text
    item_by_item,   // input items changed one by one: each input is run through the operation alone
    by_group,       // a calculation: each row pools the provenance of the items of its group
};

// What the live item steps need to know of one step type.
struct ItemStep {
    ItemCarry carry = ItemCarry::none;
    // The inputs it takes items by, in order: "items" for most, "first_items" and
    // "second_items" for a merge; the views refer to constant data.
    std::span<const std::string_view> inputs;
};

}  // namespace tovik::items
