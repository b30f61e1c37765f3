#pragma once
// The spreadsheet form of exported findings: every field quoted, quotes doubled, records
// ending in CRLF, and a field that a spreadsheet would run as a formula guarded by a
// leading apostrophe.

#include <span>
#include <string>
#include <string_view>

namespace tovik::items {

// Whether the field needs the apostrophe: its first character that is neither white
// space, nor a control character, nor U+FEFF is "=", "+", "-" or "@"; or its very first
// character is a tab, line feed or carriage return. Never for an empty field.
bool needs_formula_guard(std::string_view field);

// Appends the fields as one record: each in double quotes (guarded, inner quotes
// doubled), separated by commas, ended by CR LF.
void append_csv_record(std::string& out, std::span<const std::string_view> fields);

}  // namespace tovik::items
