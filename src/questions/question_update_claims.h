#pragma once
// The process-wide set of questions being changed by some command, so that two updates of
// one question (an answer's continuation, a skip, a cancel) never run at the same time.

#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::questions {

// Holds one question id in the set until it is destroyed, on success and failure alike.
// Move-only; any thread.
class QuestionUpdateClaim {
public:
    QuestionUpdateClaim(QuestionUpdateClaim&& other) noexcept;
    QuestionUpdateClaim& operator=(QuestionUpdateClaim&&) = delete;
    QuestionUpdateClaim(const QuestionUpdateClaim&) = delete;
    QuestionUpdateClaim& operator=(const QuestionUpdateClaim&) = delete;
    ~QuestionUpdateClaim();

private:
    friend Result<QuestionUpdateClaim> claim_question_update(std::string_view request_id);
    explicit QuestionUpdateClaim(std::string request_id) : m_request_id(std::move(request_id)) {}
    std::string m_request_id;
    bool m_held = true;
};

// Adds the id to the set; fails with "This question is already being updated." when it
// is there already, adding nothing. The mutex is held only while the id is added.
Result<QuestionUpdateClaim> claim_question_update(std::string_view request_id);

}  // namespace tovik::questions
