#pragma once
// The structured facts that AI output may be grounded in (approved facts with their
// quantities) and the facts a grounded seller message may use. They skip keys they do
// not declare.

#include <compare>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Whether a fact's statement is affirmed or negated; read as "Polarity".
enum class FactPolarity { affirmative, negative };
// Whose fact it is; read as "Scope".
enum class FactScope { first_party, third_party, unspecified };
// How a fact was confirmed; read as "Confirmation".
enum class FactConfirmation { from_source, user_confirmed };

// One amount a fact states, as written. Quantities order and compare by value, then unit,
// each byte by byte (so "100" sorts before "20").
struct Quantity {
    std::string value;
    std::string unit;

    auto operator<=>(const Quantity&) const = default;
};

// A fact of the form subject, relation, object, with its evidence and provenance.
struct ApprovedFact {
    std::string id;
    std::string snapshot_id;
    std::string evidence;
    std::string subject;
    std::vector<std::string> subject_tokens;
    std::string relation;
    std::string object_text;
    std::vector<std::string> object;
    FactPolarity polarity = FactPolarity::affirmative;
    std::vector<std::string> conditions;
    std::vector<std::string> qualifiers;
    std::vector<Quantity> quantities;
    FactScope scope = FactScope::unspecified;
    FactConfirmation confirmation = FactConfirmation::from_source;
    uint32_t version = 0;
};

// One fact a grounded message to a seller may use.
struct MessageSourceFact {
    std::string source_id;
    std::string fact_type;
    nlohmann::json value;  // null is a value
    bool user_approved = false;
};

const EnumSpec& enum_spec(std::type_identity<FactPolarity>);
const EnumSpec& enum_spec(std::type_identity<FactScope>);
const EnumSpec& enum_spec(std::type_identity<FactConfirmation>);
const RecordSpec& record_spec(std::type_identity<Quantity>);
const RecordSpec& record_spec(std::type_identity<ApprovedFact>);
const RecordSpec& record_spec(std::type_identity<MessageSourceFact>);

}  // namespace tovik::records
