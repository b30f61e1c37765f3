#pragma once
// The handoff rows: their live status, the refresh that writes it back, the loader that
// hands over an approved bundle, and the reminder reader of the change and detail views.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

// One row of marketing_handoffs as the reminder views read it; `status` is the live
// status for a row stored as "scheduled" or "ready".
struct HandoffReminder {
    std::string id;
    std::string draft_id;
    std::string worker_id;
    std::string draft_version_id;
    std::string authorization;
    std::string content;
    std::string status;
    std::int64_t scheduled_for = 0;
};

// "needs_review" when the approval no longer holds, else "scheduled" before the reminder
// time and "ready" from it on. Only for rows stored as "scheduled" or "ready".
Result<std::string> live_handoff_status(store::Database& connection, const HandoffReminder& row, std::int64_t now);

// Writes the live status of every scheduled or ready row whose status changed, each
// update guarded by the status that was read, so a concurrent change wins. Runs in the
// caller's transaction, if any; stops at the first failure (rows updated stay).
Result<> refresh_marketing_handoffs(store::Database& connection, std::int64_t now);

// The row with the live status; "This reminder is unavailable." when there is none.
Result<HandoffReminder> read_handoff_reminder(store::Database& connection, std::string_view id);

struct LoadedHandoff {
    std::string draft_id;
    std::string worker_id;
    std::string draft_version_id;
    std::string content;
    std::vector<nlohmann::json> media;
    bool completed = false;
};

// A due handoff (stored as scheduled, ready or completed) whose approval still holds.
// "That handoff is no longer available." without the row; "This handoff is unavailable.
// Check its scheduled time and the approval of its copy and media." otherwise.
Result<LoadedHandoff> load_marketing_handoff(store::Database& connection, std::string_view id);

// The command's answer: id, draftId, versionId, content, media, completed and
// publicationPerformed (always false), read in one deferred transaction that is rolled back.
Result<nlohmann::json> get_marketing_handoff(std::string_view id);

}  // namespace tovik::marketing::handoffs
