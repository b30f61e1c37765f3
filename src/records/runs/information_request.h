#pragma once
// A question that a run or a task asks the user: the view of one stored question with its
// computed review revision, and the input with which the user interface raises one.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

struct InformationRequest {
    std::string review_revision;  // see information_request_review_revision
    bool blocks_worker = true;
    bool suggestion_ready = false;  // an outside agent's suggested answer waits
    std::string id;
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    std::optional<std::string> stage_id;
    std::string question;
    std::string context_json;
    std::string status;
    std::optional<std::string> answer_json;
    bool remember_answer = false;
    std::optional<std::string> operation_id;
    std::optional<std::string> action_contract_id;
    std::optional<std::string> detector_request_id;
    std::optional<std::string> missing_fact_id;
    std::string expected_answer_type;
    std::string allowed_answer_scopes_json;
    std::string suggested_choices_json;
    std::optional<std::string> why_required;
    std::optional<std::string> safe_alternative_json;
    bool can_continue_without_answer = false;
    std::optional<std::string> answer_scope;
    std::string provenance_json;
    std::optional<int64_t> resumed_at;
    bool dismissed = false;
    std::optional<std::string> downstream_request_id;
    std::optional<std::string> resulting_entity_type;
    std::optional<std::string> resulting_entity_id;
    int64_t created_at = 0;
    std::optional<int64_t> resolved_at;
};

// Input of `request_worker_information`.
struct InformationRequestInput {
    std::string worker_id;
    std::optional<std::string> worker_run_id;
    std::optional<std::string> stage_id;
    std::string question;
    std::optional<std::string> context_json;
    std::optional<std::string> operation_id;
    std::optional<std::string> action_contract_id;
    std::optional<std::string> detector_request_id;
    std::optional<std::string> missing_fact_id;
    std::optional<std::string> expected_answer_type;
    std::optional<std::string> allowed_answer_scopes_json;
    std::optional<std::string> suggested_choices_json;
    std::optional<std::string> why_required;
    std::optional<std::string> safe_alternative_json;
    std::optional<bool> can_continue_without_answer;
    std::optional<std::string> provenance_json;
};

const RecordSpec& record_spec(std::type_identity<InformationRequest>);
const RecordSpec& record_spec(std::type_identity<InformationRequestInput>);

// The canonical text over which the review revision is taken: an array of the question's
// identity and of its reviewed content. Status, answer, dismissal and resumption are left
// out, so answering a question does not change its revision.
std::string information_request_revision_text(const InformationRequest& request);
// The lowercase hexadecimal SHA-256 of that text.
std::string information_request_review_revision(const InformationRequest& request);

}  // namespace tovik::records
