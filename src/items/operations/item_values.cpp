/*
 * Turns item values into comparable forms: text, words or numbers. Phrase matching works on the
 * word lists from `words_of`, so punctuation and spacing do not count; the other functions forward
 * to shared helpers.
 */
#include "items/operations/item_values.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// "Full-time, Go" gives full, time, go. Decoding to code points first lets the letter test see
// whole characters rather than UTF-8 bytes.
std::vector<std::u32string> words_of(std::string_view text) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t code_point : support::decode_utf8(support::to_lowercase(text))) {
        if (support::is_alphanumeric(code_point)) {
            word.push_back(code_point);
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word.
            word.clear();
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

}  // namespace

std::string json_value_to_text(const nlohmann::json& value) {
    return store::json_value_to_text(&value);
}

bool text_contains_phrase(std::string_view text, std::string_view phrase) {
    std::vector<std::u32string> wanted = words_of(phrase);
    if (wanted.empty())
        return false;
    std::vector<std::u32string> words = words_of(text);
    // Whole words must match: "full time" is found in "Full-time role", but "java" is not found in
    // "JavaScript".
    return !std::ranges::search(words, wanted).empty();
}

std::optional<double> json_value_as_number(const nlohmann::json* value) {
    return json::number_of_value(value);
}

std::optional<double> numeric_field_value(const nlohmann::json& item, std::string_view path) {
    return json::number_at_dot_path(item, path);
}

}  // namespace tovik::items
