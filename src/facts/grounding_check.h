#pragma once
// The grounding check of generated copy: every sentence of the copy's grounded fields and
// of the model's supporting notes is matched against the facts of the approved sources,
// and every problem becomes a finding with the part of the copy it is about, a message and
// advice. Pure, any thread; the check never fails.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "facts/fact_matching.h"
#include "facts/grounding_sources.h"

namespace tovik::facts {

// One text of the copy that a reader will take as a statement about the business.
struct GroundedField {
    std::string label;  // the reader's name for it, used inside messages ("title", "offer")
    std::string path;   // where it sits in the output ("$.title", "$.offers[2]")
    std::string text;
};

// A field that copies `text`, and one that takes over a text the caller built.
GroundedField grounded_field(std::string_view label, std::string_view path, std::string_view text);
GroundedField grounded_field_taking(std::string label, std::string path, std::string&& text);

// One problem of the copy.
struct GroundingFinding {
    std::string category;  // "no_approved_source", "unsupported_claim", "claim_annotation" or "invented_support"
    std::string field;     // the field's label, "supporting notes" or "sources"
    std::string path;      // JSON path of the offending part of the output
    std::string passage;   // one-line excerpt of the offending text; may be empty
    std::string message;   // a sentence for the user
    std::vector<std::string> recovery;  // advice, in the order to offer it
};

struct GroundingCheck {
    bool supported = false;  // exactly when there are no findings
    std::vector<GroundingFinding> findings;
    std::uint64_t checked_fields = 0;         // fields whose text is not blank
    std::vector<std::string> source_ids;      // every source given, in order, repeats kept
    std::vector<std::string> supporting_fact_ids;  // facts that supported a field's statement, ascending, once each
    std::uint32_t policy_version = 2;
};

// Checks `fields` and `notes` against the facts of the evidence sources among `sources`
// (identity and audience sources supply subject terms only).
GroundingCheck check_claim_annotations(const std::vector<GroundedField>& fields,
                                       const std::vector<GroundingSource>& sources,
                                       const std::vector<ClaimAnnotation>& notes);

// The message of a finding about the statement `statement` of the field labelled `label`.
// Requires: `claim_verdict` is not `Supported`.
std::string describe_claim_problem(std::string_view label, std::string_view statement,
                                   const ClaimVerdict& claim_verdict);

// "Remove the statement", "Add supporting information to your sources", "Confirm this
// business fact yourself".
std::vector<std::string> unsupported_claim_recovery();

// The JSON forms, keys in declared order ("supported", "findings", "checkedFields",
// "sourceIds", "supportingFactIds", "policyVersion"; a finding's "category", "field",
// "path", "passage", "message", "recovery"). There is no reader.
std::string grounding_check_to_json(const GroundingCheck& check);
std::string grounding_finding_to_json(const GroundingFinding& finding);
nlohmann::json grounding_finding_to_json_value(const GroundingFinding& finding);

}  // namespace tovik::facts
