#pragma once
// The digest of a review the person is shown and later applies: SHA-256 over the compact
// JSON array of the fields the review covers, in lowercase hexadecimal. Each covered field
// is already written in its own JSON form, so records keep their declared key order.

#include <span>
#include <string>

namespace tovik::marketplace::adoption {

// The compact array text of `elements` (each one JSON text) in their order.
std::string covered_fields_array(std::span<const std::string> elements);

// 64 lowercase hexadecimal digits: SHA-256 of `covered_fields_array(elements)`.
std::string covered_fields_digest(std::span<const std::string> elements);

}  // namespace tovik::marketplace::adoption
