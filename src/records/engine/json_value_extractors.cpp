/*
 * Tests JSON values and keys for a few fixed shapes and reports a mismatch as false, a null
 * pointer or an unchanged output, not as an error. Lookups go through value_of and text
 * comparisons through is_text, so a missing key takes the same path as a value that does not
 * match. The functions share no state but the constant key table, so each can be called alone and
 * in any order.
 */
#include "records/engine/json_value_extractors.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"

namespace tovik::records {

namespace {

constexpr auto value_of = &tovik::json::member_or_null;

constexpr auto is_text = &tovik::json::is_json_text;

// The video test of the creative media area: an MP4 video element of a reply.
bool is_mp4_video_content(const nlohmann::json& value) {
    return is_text(value_of(value, "type"), "video") && is_text(value_of(value, "mime_type"), "video/mp4");
}

// Sorted, so that the test is a binary search.
constexpr std::array<std::string_view, 32> blocked_export_keys = {
    "apikey",
    "approvedprofiledetails",
    "authorization",
    "bearertoken",
    "candidatecareerentries",
    "candidateprofile",
    "candidateprofileid",
    "candidateprofilereference",
    "careerentries",
    "careerentryids",
    "connectionid",
    "credential",
    "credentialid",
    "credentialreference",
    "documentreference",
    "filepath",
    "localpath",
    "password",
    "profilecertifications",
    "profileid",
    "profileroles",
    "profilestrengths",
    "renderedhtml",
    "renderedresume",
    "resumecontent",
    "secret",
    "secretreference",
    "selectedentryids",
    "sessionid",
    "storedpath",
    "token",
    "workerid",
};

// Drops every character but ASCII letters and digits and lower-cases the letters, so `API-Key`,
// `api_key` and `apiKey` all give `apikey`. An entry of the table has to be in this form too, or
// no key could match it.
std::string normalized_key(std::string_view key) {
    std::string normalized;
    for (char c : key) {
        if (c >= 'A' && c <= 'Z')
            normalized += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            normalized += c;
    }
    return normalized;
}

}  // namespace

void append_text_content(const nlohmann::json& block, std::string& out) {
    const nlohmann::json& text = value_of(block, "text");
    if (is_text(value_of(block, "type"), "text") && text.is_string())
        out += text.get_ref<const std::string&>();
}

bool matches_drafting_step(const nlohmann::json& step, std::string_view display_type,
                           std::string_view worker_step_id) {
    const nlohmann::json& enabled = value_of(step, "enabled");
    // The kind is tested first because get<bool>() throws on a value that is not a boolean. The
    // number 1 or the text "true" therefore counts as not enabled.
    if (!enabled.is_boolean() || !enabled.get<bool>())
        return false;
    if (!is_text(value_of(step, "displayType"), display_type))
        return false;
    const nlohmann::json& ids = value_of(step, "workerStepIds");
    if (!ids.is_array())
        return false;
    return std::any_of(ids.begin(), ids.end(),
                       [&](const nlohmann::json& id) { return is_text(id, worker_step_id); });
}

bool is_portable_export_key_allowed(std::string_view key, CriteriaOrigin criteria) {
    // The whole normalized key has to equal an entry: `session_id` becomes `sessionid` and is
    // dropped, while `tokenCount` becomes `tokencount` and passes.
    if (std::binary_search(blocked_export_keys.begin(), blocked_export_keys.end(), normalized_key(key)))
        return false;
    if (criteria == CriteriaOrigin::candidate_profile && (key == "criteria" || key == "criteriaSource"))
        return false;
    return true;
}

void collect_validated_dependency_fact_id(const nlohmann::json& item, std::set<std::string>& ids) {
    const nlohmann::json& validated = value_of(item, "validatedDependency");
    if (!validated.is_boolean() || !validated.get<bool>())
        return;
    for (std::string_view key : {"factId", "fact_id", "id"}) {
        auto found = item.find(key);
        if (found == item.end())
            continue;
        if (found->is_string())
            ids.insert(found->get<std::string>());
        // A present key ends the search even when its value is not a text: {"validatedDependency":
        // true, "factId": 7, "id": "a"} adds nothing.
        return;
    }
}

const nlohmann::json* find_generated_video_content(const nlohmann::json& element) {
    const nlohmann::json& content = value_of(element, "content");
    if (!is_text(value_of(element, "type"), "model_output") || !content.is_array())
        return nullptr;
    for (const nlohmann::json& candidate : content)
        if (is_mp4_video_content(candidate))
            return &candidate;
    return nullptr;
}

bool compare_provenance_source_entries(const ProvenanceSourceEntry& a, const ProvenanceSourceEntry& b) {
    // std::string compares its bytes as unsigned values and puts a prefix first.
    return a < b;
}

}  // namespace tovik::records
