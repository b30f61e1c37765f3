/*
 * Turns loosely typed JSON into the sources and notes that the grounding check reads. The two
 * paths are independent: context items become sources through a factory chosen by role, and the
 * model's annotations become notes. Neither path reports an error: a value of the wrong shape is
 * skipped or replaced by a fallback. Input order is kept on both.
 */
#include "facts/grounding_sources.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "records/engine/json_forms.h"
#include "support/text.h"

namespace tovik::facts {

namespace {

// `structured` stays unset here, so a source that comes straight from a factory has its facts
// derived from `text` unless the caller fills the list in afterwards.
GroundingSource source_of(GroundingSourceRole role, std::string id, std::string label, std::string text) {
    GroundingSource source;
    source.id = std::move(id);
    source.label = std::move(label);
    source.text = std::move(text);
    source.role = role;
    return source;
}

// Elements that are not strings are dropped without a gap: ["a", 3, "b"] gives "a" and "b".
std::vector<std::string> string_elements(const nlohmann::json& value) {
    std::vector<std::string> texts;
    if (value.is_array())
        for (const nlohmann::json& element : value)
            if (element.is_string())
                texts.push_back(element.get<std::string>());
    return texts;
}

// The member `key` when present, else the member `fallback`; null when neither is there.
const nlohmann::json& member_or_alternative(const nlohmann::json& object, std::string_view key,
                                            std::string_view fallback) {
    // Presence decides, not type: a "source_ids" that holds a plain string still wins over a good
    // "sourceIds" list, and the note then cites nothing. The returned reference points into
    // `object`, which must outlive it.
    if (const nlohmann::json* found = json::object_member(object, key))
        return *found;
    return json::member_or_null(object, fallback);
}

}  // namespace

GroundingSource new_evidence_source(std::string id, std::string label, std::string text) {
    return source_of(GroundingSourceRole::evidence, std::move(id), std::move(label), std::move(text));
}

GroundingSource new_identity_source(std::string id, std::string label, std::string text) {
    return source_of(GroundingSourceRole::identity, std::move(id), std::move(label), std::move(text));
}

GroundingSource new_audience_source(std::string id, std::string label, std::string text) {
    return source_of(GroundingSourceRole::audience, std::move(id), std::move(label), std::move(text));
}

std::vector<GroundingSource> grounding_sources_from_context(const std::vector<records::AiContextItem>& items) {
    std::vector<GroundingSource> sources;
    for (const records::AiContextItem& item : items) {
        const std::string text = json::text_member_or(item.value, "text");
        // Skipping makes the result shorter than `items`, so a source is tied to its item by id
        // and not by position.
        if (support::is_blank(text))
            continue;
        std::string label = json::text_member_or(item.value, "label", "Approved source");
        const nlohmann::json& role = json::member_or_null(item.value, "role");
        // The match is exact and evidence is the fallback, so a new role in the context items lets
        // its text support claims until it gets a branch here.
        GroundingSource source = json::is_json_text(role, "identity")
                                     ? new_identity_source(item.id, std::move(label), text)
                                 : json::is_json_text(role, "audience")
                                     ? new_audience_source(item.id, std::move(label), text)
                                     : new_evidence_source(item.id, std::move(label), text);
        // A structured list that does not read is dropped: the source's text still gives
        // its facts.
        if (const nlohmann::json& structured = json::member_or_null(item.value, "structured"); structured.is_array())
            if (auto facts = records::read_from_value<std::vector<records::ApprovedFact>>(structured))
                source.structured = std::move(*facts);
        sources.push_back(std::move(source));
    }
    return sources;
}

std::vector<ClaimAnnotation> read_grounded_claims(const nlohmann::json& annotations) {
    std::vector<ClaimAnnotation> notes;
    if (!annotations.is_array())
        return notes;
    for (const nlohmann::json& element : annotations) {
        // The note is created before the element's type is looked at, so note i belongs to element
        // i. For [5, {"claim": "Open daily"}] the first note is empty and the second carries the
        // claim.
        ClaimAnnotation note;
        if (element.is_object()) {
            note.claim = json::text_member_or(element, "claim");
            note.source_ids = string_elements(member_or_alternative(element, "source_ids", "sourceIds"));
            // An empty string still counts as supporting text; the member stays unset only when
            // the chosen value is not a string.
            if (const nlohmann::json& supporting = member_or_alternative(element, "supporting_text", "supportingText");
                supporting.is_string())
                note.supporting_text = supporting.get<std::string>();
        }
        notes.push_back(std::move(note));
    }
    return notes;
}

}  // namespace tovik::facts
