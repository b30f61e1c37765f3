#pragma once
// Small tests and extractors that look into JSON values for other components: provider
// reply texts, drafting plan steps, the keys a portable export may keep, validated
// dependency facts, generated videos and the order of provenance sources. The value of
// a key of a value that is not an object, or of a missing key, counts as null.

#include <array>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::records {

// Appends the `text` of a block whose `type` is "text", unchanged and without a
// separator; any other block adds nothing.
void append_text_content(const nlohmann::json& block, std::string& out);

// Whether a plan step (as a JSON value) is enabled (the boolean true), has the display
// type `display_type` and lists `worker_step_id` among its `workerStepIds` texts.
bool matches_drafting_step(const nlohmann::json& step, std::string_view display_type,
                           std::string_view worker_step_id);

// Where the criteria of an exported configuration object come from.
enum class CriteriaOrigin { other, candidate_profile };

// Whether a portable export of a step's execution configuration may keep `key`: keys
// naming secrets, local paths, identities or personal documents are dropped (compared
// with only their ASCII letters and digits, lower-cased), and so are `criteria` and
// `criteriaSource` when the criteria come from the candidate profile.
bool is_portable_export_key_allowed(std::string_view key, CriteriaOrigin criteria);

// Adds the fact id of an item whose `validatedDependency` is true: the first present of
// `factId`, `fact_id` and `id` decides, and only a text is added.
void collect_validated_dependency_fact_id(const nlohmann::json& item, std::set<std::string>& ids);

// The first MP4 video element of the `content` array of a "model_output" element, or
// nullptr. The result points into `element`.
const nlohmann::json* find_generated_video_content(const nlohmann::json& element);

// One source entry of item provenance: four texts compared in this order.
using ProvenanceSourceEntry = std::array<std::string, 4>;

// Whether `a` sorts before `b`: texts compared byte by byte, a prefix first; entries with
// four equal texts are equal, so a stable sort keeps their order.
bool compare_provenance_source_entries(const ProvenanceSourceEntry& a, const ProvenanceSourceEntry& b);

}  // namespace tovik::records
