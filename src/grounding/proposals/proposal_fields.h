#pragma once
// Checks and clean-ups of what a planning skill proposes, before the proposal is shown:
// whether a settings proposal changes only the fields it was offered, and the two steps
// that prepare a campaign proposal's decision fields. Pure, any thread.

#include <initializer_list>
#include <set>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik::grounding::proposals {

// True when some element of `changes` (an array) is not an object with a text
// "field_key" that is one of `editable_keys` (exact comparison); false for an empty array.
// With no editable key every change counts as outside.
bool has_change_outside_editable_fields(const nlohmann::json& changes, const std::set<std::string>& editable_keys);

// In each object element of `fields` (an array) that holds "field_type", that value moves
// to "fieldType", replacing any value there; other elements stay as they are.
void rename_field_type_keys(nlohmann::json& fields);

// The text "id" values of the elements of `arrays` (each an array; anything else adds
// nothing); elements without a text id are skipped.
std::set<std::string> collect_item_ids(std::initializer_list<const nlohmann::json*> arrays);

}  // namespace tovik::grounding::proposals
