#pragma once
// Answers the user keeps for future tasks: one memory per question key, independent of the
// worker that asked, with a version per remembered answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/runs/information_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::questions {

// The detector's missing fact id when the question has one, else the SHA-1 (40 lowercase
// hexadecimal digits) of the question trimmed and lower-cased.
std::string memory_question_key(const records::InformationRequest& request);

// Creates or updates the worker-independent memory of the question's key and adds a
// version that supersedes the newest earlier one. Runs inside the answer's transaction;
// fails with the store's text.
Result<> remember_answer_for_future_tasks(store::Database& connection, const records::InformationRequest& request,
                                          std::string_view answer_json, std::string_view provenance_json,
                                          std::int64_t now);

Result<std::optional<std::string>> find_global_memory_id(store::Database& connection, std::string_view question_key);
Result<std::optional<std::string>> latest_memory_version_id(store::Database& connection, std::string_view memory_id);

}  // namespace tovik::questions
