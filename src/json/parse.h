#pragma once
// Reading one whole JSON text into a JSON value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "json/read_error.h"
#include "json/text_reader.h"
#include "support/result.h"

namespace tovik::json {

// Reads exactly one JSON document (white space may surround it). Objects keep the last
// value of a repeated key; numbers keep their sort (non-negative integer, negative
// integer, floating point); 128 levels of nesting fail. Failures carry the position.
// Every JSON text from outside the program is read here (or by the record engine), so
// no value deeper than the limit ever reaches code that walks values recursively.
ReadResult<nlohmann::json> read_value_from_text(std::string_view text,
                                                OutOfRangeNumbers numbers = OutOfRangeNumbers::refuse);

// The same, with the failure as its text ("expected value at line 1 column 1").
Result<nlohmann::json> parse(std::string_view text, OutOfRangeNumbers numbers = OutOfRangeNumbers::refuse);

// parse() of a text that may hold at most `most_values` values, elements and members of
// every container counted: a text of tens of millions of small values would otherwise
// build a value forty times its size before anything could refuse it. Past the bound it
// fails with "more than {most_values} values at line L column C", having kept no more.
Result<nlohmann::json> parse_at_most(std::string_view text, std::uint64_t most_values);

// The value, or a discarded value (is_discarded()) when the text is not one JSON document
// by parse(); for readers that only ask whether they got the form they expect.
nlohmann::json parse_or_discarded(std::string_view text);

// The JSON value the text holds, whatever its kind; an empty object when it is not JSON.
nlohmann::json parse_json_or_empty_object(std::string_view text);

// The whole JSON document the text holds, read by parse(); `fallback` when there is no
// text (a NULL column) or the text is not one JSON document.
nlohmann::json decoded_or(const std::optional<std::string>& text, const nlohmann::json& fallback);

}  // namespace tovik::json
