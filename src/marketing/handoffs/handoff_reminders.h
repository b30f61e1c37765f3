#pragma once
// Scheduling, moving, replacing and cancelling handoff reminders, each request recorded by
// its request id so that a retried request is answered from the journal instead of being
// carried out twice.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "marketing/handoffs/handoff_bundle.h"
#include "records/marketing/handoff_records.h"
#include "records/marketing/marketing_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketing::handoffs {

// Nothing for a new request, the handoff id of an earlier request with the same intent
// text, or a refusal: an id that is not 16 to 128 letters, digits, "_" or "-" ("Reopen the
// reminder to start a new request."), or one used with other details.
Result<std::optional<std::string>> check_handoff_request(store::Database& connection, std::string_view request_id,
                                                         std::string_view intent);

Result<> record_handoff_request(store::Database& connection, std::string_view request_id, std::string_view intent,
                                const std::optional<std::string>& source_id, std::string_view handoff_id);

// What a new reminder hands off: the frozen copy of `bundle` and its authorization.
// Answers the id of an identical active reminder when there is one, else inserts a
// "scheduled" row under `key`. A time more than a minute past fails with "Choose a
// reminder time that has not passed."
Result<std::string> insert_handoff_reminder(store::Database& connection, std::string_view draft_id,
                                            const HandoffBundle& bundle, std::string_view authorization,
                                            std::int64_t scheduled_for, std::string_view key);

// The work of `schedule_marketing_handoff` in one immediate transaction: answers the
// draft's worker id. `connection` comes from the marketing opener.
Result<std::string> insert_scheduled_marketing_handoff(store::Database& connection,
                                                       const records::ScheduleMarketingHandoffInput& input);

// Moves, replaces or cancels a reminder in one immediate transaction and answers the id
// of the resulting handoff. A refused or failed change leaves nothing behind.
Result<std::string> change_marketing_handoff(store::Database& connection, const records::ReminderChange& change);

}  // namespace tovik::marketing::handoffs
