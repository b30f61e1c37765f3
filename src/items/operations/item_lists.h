#pragma once
// Item lists as steps hand them on: the list a step output yields, the list a stored step
// output yields, and the job results among stored results.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::items {

// An ordered list of items; each item is a JSON value, normally an object.
using ItemList = std::vector<nlohmann::json>;

// The output itself when it is an array, its `items` member when that is an array, and
// the empty list for every other value. Takes the output over.
ItemList output_items_array(nlohmann::json output);

// The item list of a stored step output (JSON text). Fails with "The saved input is
// unreadable. Run the source steps again." when the text is not one JSON document, and
// with "The saved input is not an item list. Run the source steps again." when it is
// neither an array nor an object with an `items` array.
Result<ItemList> read_saved_input_items(std::string_view output_json);

// The ids, in input order, of the pairs whose JSON text parses to a value whose
// `resultKind` is exactly "job_match"; unreadable texts are skipped.
std::vector<std::string> job_match_result_ids(
    const std::vector<std::pair<std::string, std::string>>& results);

}  // namespace tovik::items
