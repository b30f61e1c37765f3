#pragma once
// The JSON forms of approved facts and their quantities (the records of
// records/grounding/grounding_facts.h): the fifteen keys of a fact in declaration order,
// read from an object by key (every key required, unknown keys skipped, repeats refused)
// or from an array by position. Pure, any thread.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/grounding/grounding_facts.h"
#include "support/result.h"

namespace tovik::facts {

// Appends the compact object form of `fact` (or `quantity`) to `out`. Cannot fail: the
// writer only appends text.
void write_approved_fact_json(std::string& out, const records::ApprovedFact& fact);
void write_quantity_json(std::string& out, const records::Quantity& quantity);

nlohmann::json approved_fact_to_json_value(const records::ApprovedFact& fact);
nlohmann::json quantity_to_json_value(const records::Quantity& quantity);

// The record, or the JSON reader's error text (with line and column when read from text).
Result<records::ApprovedFact> read_approved_fact_json(std::string_view text);
Result<records::ApprovedFact> read_approved_fact_value(const nlohmann::json& value);
Result<records::Quantity> read_quantity_json(std::string_view text);
Result<records::Quantity> read_quantity_value(const nlohmann::json& value);
Result<records::FactScope> read_fact_scope_value(const nlohmann::json& value);
Result<records::FactPolarity> read_fact_polarity_value(const nlohmann::json& value);
Result<records::FactConfirmation> read_fact_confirmation_value(const nlohmann::json& value);

}  // namespace tovik::facts
