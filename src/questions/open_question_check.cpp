/*
 * Guards a change to a question by comparing what the user saw with what the database holds now.
 * The main check goes from the cheapest test to the one that needs another query, and returns the
 * request record so that the caller need not read it again. The other two functions test an
 * offered scope and a pending suggestion.
 */
#include "questions/open_question_check.h"

#include <nlohmann/json.hpp>

#include "questions/information_request_reader.h"
#include "store/sqlite/query.h"

namespace tovik::questions {

Result<records::InformationRequest> check_information_request_open(store::Database& connection,
                                                                   std::string_view request_id,
                                                                   std::string_view review_revision) {
    // No worker is given, so the id alone picks the question; an unknown id and one that is no
    // longer open both end in the same message.
    auto found = TRY(query_information_requests(connection, std::nullopt, "open", request_id));
    if (found.empty() || found.front().dismissed)
        return fail("This question has been closed or dismissed.");
    records::InformationRequest request = std::move(found.front());
    if (request.review_revision != review_revision)
        return fail("The question changed. Review the current question before continuing.");
    // A question without a run skips the query. The run must also belong to the question's worker,
    // and either a completion time or an ended status is enough to refuse.
    if (request.worker_run_id &&
        !TRY(store::query_bool(connection,
                               "SELECT EXISTS(SELECT 1 FROM worker_runs WHERE id=?1 AND worker_id=?2 AND "
                               "completed_at IS NULL AND status NOT IN ('completed','failed','cancelled'))",
                               *request.worker_run_id, request.worker_id)))
        return fail("The run that asked this question has ended.");
    return request;
}

// Anything but an array offers no scope, and elements that are not strings are passed over.
bool scope_list_contains(std::string_view scope, const nlohmann::json& scopes) {
    if (!scopes.is_array())
        return false;
    for (const auto& element : scopes)
        if (element.is_string() && element.get_ref<const std::string&>() == scope)
            return true;
    return false;
}

// The revision is compared with the grant's token_hash, and a grant whose suggestion is null does
// not count.
Result<bool> agent_suggestion_still_reviewed(store::Database& connection, std::string_view request_id,
                                             std::string_view revision) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM agent_question_grants WHERE request_id=?1 AND "
                             "token_hash=?2 AND suggestion_json IS NOT NULL)",
                             request_id, revision);
}

}  // namespace tovik::questions
