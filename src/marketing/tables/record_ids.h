#pragma once
// Identifiers of the marketing records: "<prefix>_<milliseconds>_<counter>".

#include <string>
#include <string_view>

namespace tovik::marketing::tables {

// The prefix, the current time in milliseconds (0 before 1970) and the next value of the
// store's process-wide counter (`store::new_id`), joined by "_", so a marketing record's
// identifier differs from every other identifier made on the store. Never fails; touches
// no store.
std::string new_marketing_record_id(std::string_view prefix);

}  // namespace tovik::marketing::tables
