#pragma once
// The matching forms of texts and JSON values that the grounding checks compare: folded
// for loose matching, or lower-cased. Pure, any thread; never fails.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovik::grounding {

// Letters and digits kept and lower-cased (accented Latin letters reduced to their base
// letter), "$" kept, every other character replaced by one space.
std::string normalize_match_text(std::string_view text);

// A JSON string's own text lower-cased; any other value's compact JSON text lower-cased.
std::string lowercase_json_text(const nlohmann::json& value);

// The non-empty pieces of `text` between Unicode white space, in order.
std::vector<std::string> split_words(std::string_view text);

// The number of Unicode scalar values of `text`.
std::size_t character_count(std::string_view text);

}  // namespace tovik::grounding
