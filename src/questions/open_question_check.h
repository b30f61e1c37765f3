#pragma once
// The checks an answer or a skip makes of the question the user reviewed: still open,
// unchanged since it was shown, and its run not ended; and the answer scope it offers.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/runs/information_request.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::questions {

// The open question with this id (any worker) when it is not dismissed, its review
// revision is `review_revision` exactly, and its run, if any, has not ended. Otherwise
// "This question has been closed or dismissed.", "The question changed. Review the current
// question before continuing." or "The run that asked this question has ended.". Reads on
// the caller's connection, normally inside the caller's transaction.
Result<records::InformationRequest> check_information_request_open(store::Database& connection,
                                                                   std::string_view request_id,
                                                                   std::string_view review_revision);

// Whether one element of `scopes` is a JSON string byte for byte equal to `scope`.
bool scope_list_contains(std::string_view scope, const nlohmann::json& scopes);

// Whether the outside agent's suggestion with `revision` still waits on the question.
Result<bool> agent_suggestion_still_reviewed(store::Database& connection, std::string_view request_id,
                                             std::string_view revision);

}  // namespace tovik::questions
