/*
 * Builds the approval text a handoff carries and later tests such a text against the live draft
 * and creative rows. The two checks share one path: the handoff check accepts its own form,
 * rewrites two members into the scheduled-post form and passes the result on, so the database
 * comparisons exist once. False means the approval does not hold or has the wrong form, while an
 * error means the work itself failed.
 */
#include "marketing/handoffs/handoff_authorization.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "store/sqlite/query.h"

namespace tovik::marketing::handoffs {

namespace {

bool is_text(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string();
}

}  // namespace

std::string build_handoff_authorization(std::string_view draft_version_id, const std::vector<nlohmann::json>& media) {
    // The order of `media` is part of the text, so callers that compare texts need to pass the
    // entries in a stable order.
    nlohmann::json document = {{"approvedCreativeVersions", media},
                               {"approvedDraftVersionId", draft_version_id},
                               {"authorizationType", "explicit_handoff"},
                               {"mayPublishOnce", false}};
    return json::to_text(document);
}

Result<bool> check_scheduled_post_authorization(store::Database& connection, std::string_view draft_id,
                                                std::string_view draft_version_id, std::string_view authorization) {
    // Current and approved version must both equal ?2, so an approved draft that has since gained
    // a newer current version gives false. This runs before parsing, so such a draft gives false
    // even when the text is unreadable.
    bool approved = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM marketing_drafts WHERE id=?1 AND status='approved' AND current_version_id=?2 "
        "AND approved_version_id=?2)",
        draft_id, draft_version_id));
    if (!approved)
        return false;
    auto document = json::parse(authorization);
    if (!document || !document->is_object())
        return fail("The scheduled post authorization could not be read");
    if (!is_text(*document, "approvedDraftVersionId") ||
        (*document)["approvedDraftVersionId"].get<std::string>() != draft_version_id ||
        !json::is_json_text((*document)["authorizationType"], "explicit_schedule") ||
        (*document)["mayPublishOnce"] != true)
        return false;
    // Indexing the non-const document adds a missing member as null, which the array test then
    // turns into false. An empty array passes, since a draft may have no media.
    const nlohmann::json& media = (*document)["approvedCreativeVersions"];
    if (!media.is_array())
        return false;
    for (const nlohmann::json& entry : media) {
        if (!entry.is_object() || !is_text(entry, "artifactId") || !is_text(entry, "approvedVersionId"))
            return false;
        bool current = TRY(store::query_bool(
            connection,
            "SELECT EXISTS(SELECT 1 FROM creative_artifacts WHERE id=?1 AND status='approved' "
            "AND current_version_id=?2 AND approved_version_id=?2)",
            entry["artifactId"].get<std::string>(), entry["approvedVersionId"].get<std::string>()));
        if (!current)
            return false;
    }
    return true;
}

Result<bool> check_handoff_authorization(store::Database& connection, std::string_view draft_id,
                                         std::string_view draft_version_id, std::string_view authorization) {
    auto document = json::parse(authorization);
    if (!document || !document->is_object())
        return false;
    auto type = document->find("authorizationType");
    auto once = document->find("mayPublishOnce");
    // The form is tested before it is rewritten below; otherwise a scheduled-post text would pass
    // as a handoff.
    if (type == document->end() || *type != "explicit_handoff" || once == document->end() || *once != false)
        return false;
    (*document)["authorizationType"] = "explicit_schedule";
    (*document)["mayPublishOnce"] = true;
    return check_scheduled_post_authorization(connection, draft_id, draft_version_id, json::to_text(*document));
}

}  // namespace tovik::marketing::handoffs
