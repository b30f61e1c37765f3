/*
 * Builds the JSON answer for one handoff by reading its reminder and adding members that depend on
 * its status. Deliverable states get content and media after the approval is tested again, a
 * replaced one gets the id of its successor, and one needing review gets the draft's present
 * bundle. Other statuses return the common members alone.
 */
#include "marketing/handoffs/handoff_details.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "marketing/handoffs/handoff_authorization.h"
#include "marketing/handoffs/handoff_bundle.h"
#include "marketing/handoffs/handoff_records.h"
#include "store/sqlite/query.h"

namespace tovik::marketing::handoffs {

Result<nlohmann::json> marketing_handoff_details(store::Database& connection, std::string_view id) {
    HandoffReminder reminder = TRY(read_handoff_reminder(connection, id));
    nlohmann::json details = {{"id", reminder.id},
                              {"draftId", reminder.draft_id},
                              {"workerId", reminder.worker_id},
                              {"status", reminder.status},
                              {"scheduledFor", reminder.scheduled_for}};
    const std::string& status = reminder.status;
    if (status == "ready" || status == "scheduled" || status == "completed") {
        // When the approval no longer holds, content and media are left out while the status stays
        // as stored. Callers must read their absence as not deliverable.
        if (TRY(check_handoff_authorization(connection, reminder.draft_id, reminder.draft_version_id,
                                            reminder.authorization))) {
            nlohmann::json document = TRY(json::parse(reminder.authorization));
            details["content"] = reminder.content;
            details["media"] = document["approvedCreativeVersions"];
        }
    } else if (status == "replaced") {
        // Rows in which a handoff names itself are excluded, as they point to no successor.
        // Without another row replacementId is null.
        auto replacement = TRY(store::query_row(
            connection,
            "SELECT handoff_id FROM marketing_handoff_requests WHERE source_id=?1 AND handoff_id<>source_id LIMIT 1",
            [](const store::Row& row) { return row.text(0); }, reminder.id));
        details["replacementId"] = replacement ? nlohmann::json(*replacement) : nlohmann::json();
    } else if (status == "needs_review") {
        // TRY is not used here on purpose of the answer: a failure to load the bundle becomes the
        // "reason" text, so the details still open.
        auto copy = load_approved_draft_copy(connection, reminder.draft_id);
        if (copy)
            details["replacement"] = {{"versionId", copy->draft_version_id},
                                      {"content", copy->copy},
                                      {"media", copy->media}};
        else
            details["reason"] = copy.error();
    }
    return details;
}

}  // namespace tovik::marketing::handoffs
