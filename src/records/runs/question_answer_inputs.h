#pragma once
// The user's decisions about the questions that runs ask: an answer, an action on the
// sharing of a question with outside agents, and an action on its question links.
// `Manage` and `LinkInput` refuse unknown keys.

#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `answer_information_request`.
struct InformationAnswerInput {
    std::string review_revision;  // the question revision the user reviewed
    std::optional<std::string> reviewed_agent_revision;
    std::string id;
    std::string answer_json;  // the answer as JSON text, parsed by the command
    bool remember = false;
};

// Input of `manage_agent_question`.
struct Manage {
    std::string request_id;
    std::string action;
    std::optional<std::string> expected_revision;
    std::optional<std::string> expected_link_revision;
    bool expected_suggestion_received = false;
    std::optional<std::string> question_digest;
};

// Input of `manage_agent_question_link`.
struct LinkInput {
    std::string action;
    bool allow_automatic_answer = false;
    std::optional<std::string> request_id;
    std::optional<std::string> review_revision;
    std::optional<std::string> revision;  // the link to remove
};

const RecordSpec& record_spec(std::type_identity<InformationAnswerInput>);
const RecordSpec& record_spec(std::type_identity<Manage>);
const RecordSpec& record_spec(std::type_identity<LinkInput>);

}  // namespace tovik::records
