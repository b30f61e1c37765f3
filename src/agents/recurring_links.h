#pragma once
// The agent's side of a recurring question link: handing out the next open occurrence
// of the linked question with a question code derived from the link's code.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::agents {

// URL-safe base64 (no padding) of HMAC-SHA-256 keyed with the recurring code over the
// question digest: the same link and occurrence always give the same code.
std::string derive_question_code(std::string_view recurring_code, std::string_view question_digest);

// {"expiresAt","status":"waiting"} or {"answerType","choices","code","expiresAt",
// "question","status":"question"}, recording the grant and delivery it hands out in one
// immediate transaction on `connection` (a writable question-store connection).
Result<nlohmann::json> deliver_next_matching_question(store::Database& connection, std::string_view recurring_code,
                                                      std::int64_t now_ms);

}  // namespace tovik::agents
