#pragma once
// The one compact JSON writer. Stored documents, exported files and digests are made of
// its bytes, so its output must never change: no white space, object keys in the order
// the value holds them (ascending bytes for JSON values), only `"`, `\` and control
// characters escaped, integers as integers, doubles in shortest round-trip form.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::json {

// Appends `text` as a JSON string literal.
void write_string(std::string& out, std::string_view text);
// Appends a double as the writer writes numbers ("1.0", "0.5", "1e300"); a value that is
// not finite is written as null.
void write_double(std::string& out, double value);
// Appends a JSON value in compact form.
void write_value(std::string& out, const nlohmann::json& value);
// The compact text of a JSON value.
std::string to_text(const nlohmann::json& value);

}  // namespace tovik::json
