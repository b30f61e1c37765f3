/*
 * Turns one whole text into a JSON value through a TextReader, then offers that result in several
 * forms. read_document() does the reading; the entry points differ in the limits they set
 * beforehand and in what a failure becomes: a positioned error, its sentence, a discarded value,
 * an empty object or the caller's fallback.
 */
#include "json/parse.h"

#include <nlohmann/json.hpp>

#include "json/text_reader.h"

namespace tovik::json {

namespace {

// The one document the reader's text holds, with nothing but white space after it.
ReadResult<nlohmann::json> read_document(TextReader& reader) {
    auto value = reader.read_any();
    if (!value)
        return value;
    if (auto end = reader.end(); !end)
        return std::unexpected(end.error());
    return value;
}

}  // namespace

ReadResult<nlohmann::json> read_value_from_text(std::string_view text, OutOfRangeNumbers numbers) {
    TextReader reader(text, numbers);
    return read_document(reader);
}

Result<nlohmann::json> parse(std::string_view text, OutOfRangeNumbers numbers) {
    auto value = read_value_from_text(text, numbers);
    if (!value)
        return fail(value.error().text());
    return std::move(*value);
}

Result<nlohmann::json> parse_at_most(std::string_view text, std::uint64_t most_values) {
    TextReader reader(text);
    // Set before reading starts, as values are counted while they are built.
    reader.limit_values(most_values);
    auto value = read_document(reader);
    if (!value)
        return fail(value.error().text());
    return std::move(*value);
}

nlohmann::json parse_or_discarded(std::string_view text) {
    auto parsed = parse(text);
    // A discarded value stays distinct from the null that the text "null" gives.
    return parsed ? std::move(*parsed) : nlohmann::json(nlohmann::json::value_t::discarded);
}

nlohmann::json parse_json_or_empty_object(std::string_view text) {
    auto parsed = parse(text);
    return parsed ? std::move(*parsed) : nlohmann::json::object();
}

nlohmann::json decoded_or(const std::optional<std::string>& text, const nlohmann::json& fallback) {
    if (!text)
        return fallback;
    Result<nlohmann::json> value = parse(*text);
    return value ? std::move(*value) : fallback;
}

}  // namespace tovik::json
