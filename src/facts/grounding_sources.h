#pragma once
// The two inputs of the grounding check that come from an AI request: the approved sources
// built from its context items, and the supporting notes the model attached to its output.
// Pure, any thread; nothing here fails.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/grounding/grounding_facts.h"

namespace tovik::facts {

// Evidence sources are what claims are checked against; identity sources (the user's own
// business) and audience sources (the people it addresses) only supply subject terms.
enum class GroundingSourceRole { evidence, identity, audience };

// One approved source of a request.
struct GroundingSource {
    std::string id;  // compared byte for byte with the ids that supporting notes cite
    std::string label;
    std::string text;
    // Facts already derived and stored for this source; absent when it has none, in which
    // case the check derives them from `text`.
    std::optional<std::vector<records::ApprovedFact>> structured;
    GroundingSourceRole role = GroundingSourceRole::evidence;
};

GroundingSource new_evidence_source(std::string id, std::string label, std::string text);
GroundingSource new_identity_source(std::string id, std::string label, std::string text);
GroundingSource new_audience_source(std::string id, std::string label, std::string text);

// One source per context item whose value's "text" is a string that is not blank, in item
// order: id the item's id; label the value's "label" string or "Approved source"; role by
// the value's "role" ("identity", "audience", anything else evidence); structured facts
// the value's "structured" array when it reads as approved facts, none otherwise.
std::vector<GroundingSource> grounding_sources_from_context(const std::vector<records::AiContextItem>& items);

// One supporting note of a model's output.
struct ClaimAnnotation {
    std::string claim;  // the sentence of the copy the note supports
    std::vector<std::string> source_ids;
    std::optional<std::string> supporting_text;  // wording quoted from the cited sources
};

// One note per element of `annotations` when it is an array (none otherwise), in order:
// the string "claim" (else empty), the string elements of "source_ids" when that member
// exists (else of "sourceIds"), and "supporting_text" (else "supportingText") when it is a
// string. An element that is not an object gives an empty note.
std::vector<ClaimAnnotation> read_grounded_claims(const nlohmann::json& annotations);

}  // namespace tovik::facts
