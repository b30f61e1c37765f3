/*
 * Binds the records engine's generic JSON reader and writer to the fact types, one thin function
 * for each type and form. Callers can then include a header that only forward-declares
 * nlohmann::json, while the full library and the engine's templates are needed here. No function
 * keeps state or adds checks of its own, so what is accepted or refused is decided by the engine.
 */
#include "facts/approved_fact.h"

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"

namespace tovik::facts {

// The record's whole text is built first and then appended, so whatever `out` already holds stays
// in front of it.
void write_approved_fact_json(std::string& out, const records::ApprovedFact& fact) { out += records::write_text(fact); }

void write_quantity_json(std::string& out, const records::Quantity& quantity) { out += records::write_text(quantity); }

nlohmann::json approved_fact_to_json_value(const records::ApprovedFact& fact) { return records::to_value(fact); }

nlohmann::json quantity_to_json_value(const records::Quantity& quantity) { return records::to_value(quantity); }

Result<records::ApprovedFact> read_approved_fact_json(std::string_view text) {
    // The template argument alone selects the form that is read; the engine's error passes through
    // unchanged.
    return records::read_from_text<records::ApprovedFact>(text);
}

Result<records::ApprovedFact> read_approved_fact_value(const nlohmann::json& value) {
    return records::read_from_value<records::ApprovedFact>(value);
}

Result<records::Quantity> read_quantity_json(std::string_view text) {
    return records::read_from_text<records::Quantity>(text);
}

Result<records::Quantity> read_quantity_value(const nlohmann::json& value) {
    return records::read_from_value<records::Quantity>(value);
}

Result<records::FactScope> read_fact_scope_value(const nlohmann::json& value) {
    return records::read_from_value<records::FactScope>(value);
}

Result<records::FactPolarity> read_fact_polarity_value(const nlohmann::json& value) {
    return records::read_from_value<records::FactPolarity>(value);
}

Result<records::FactConfirmation> read_fact_confirmation_value(const nlohmann::json& value) {
    return records::read_from_value<records::FactConfirmation>(value);
}

}  // namespace tovik::facts
