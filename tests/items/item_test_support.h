#pragma once
// Reading test items from JSON text and writing operation answers as comparable text.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "json/parse.h"
#include "json/writer.h"
#include "support/result.h"

namespace tovik::items::testing {

inline nlohmann::json value(std::string_view text) {
    return MUST(json::parse(text));
}

inline ItemList item_list(std::string_view array_text) {
    return output_items_array(value(array_text));
}

// "ok:" and the compact JSON text (keys ascending, 1 and 1.0 kept apart), or "error:" and
// the message.
inline std::string answer(const Result<nlohmann::json>& result) {
    return result ? "ok:" + json::to_text(*result) : "error:" + result.error();
}

// The compact text of one member of a successful answer, or the error as above.
inline std::string member(const Result<nlohmann::json>& result, const char* key) {
    return result ? json::to_text(result->at(key)) : "error:" + result.error();
}

}  // namespace tovik::items::testing
