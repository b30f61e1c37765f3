#pragma once
// What the user does with a whole seller message draft: asks to send it (this system has
// no marketplace sender, so the answer hands the reviewed text over for copying) and
// archives or restores it.

#include <nlohmann/json_fwd.hpp>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

enum class SendRequest { by_user, automatic };

// The hand-off of the draft's current version: {"mode":"copy_required","message":...,
// "destinationUrl":...,"messageBody":...} as text in that key order. Refuses a request not
// made by the user, a missing or archived draft, one not grounded, one without a version,
// a version already sent and a draft that claims a sender, each with its sentence;
// changes nothing in the store.
Result<std::string> request_message_send(store::Database& connection, std::string_view id, SendRequest request);

// Whether a send of this draft version has begun ("sending") or finished ("sent"); a
// failed attempt does not count. Fails with the store's text.
Result<bool> draft_version_send_started(store::Database& connection, std::string_view draft_id,
                                        std::string_view version_id);

// Archives (`dismissed` true) or restores the draft in one immediate transaction: a
// restore is refused while another active draft exists for the same result. "Message
// draft not found" when no draft has the id; the store's text on failure.
Result<> dismiss_message_draft(store::Database& connection, std::string_view id, bool dismissed);

}  // namespace tovik::items
