/*
 * Keeps one shared set of question ids behind a mutex; a claim enters its id on creation and takes
 * it out when destroyed.
 */
#include "questions/question_update_claims.h"

#include <mutex>
#include <set>

namespace tovik::questions {

namespace {

struct QuestionUpdateSet {
    std::mutex mutex;
    std::set<std::string, std::less<>> ids;  // guarded by mutex
};

// The local static is built once, on first use, even when several threads arrive together.
QuestionUpdateSet& question_update_set() {
    static QuestionUpdateSet set;
    return set;
}

}  // namespace

QuestionUpdateClaim::QuestionUpdateClaim(QuestionUpdateClaim&& other) noexcept
    : m_request_id(std::move(other.m_request_id)), m_held(other.m_held) {
    // Only one object may erase the id, so the moved-from claim gives up its hold.
    other.m_held = false;
}

QuestionUpdateClaim::~QuestionUpdateClaim() {
    if (!m_held)
        return;
    auto& set = question_update_set();
    std::lock_guard lock(set.mutex);
    set.ids.erase(m_request_id);
}

Result<QuestionUpdateClaim> claim_question_update(std::string_view request_id) {
    auto& set = question_update_set();
    std::lock_guard lock(set.mutex);
    if (!set.ids.emplace(request_id).second)
        return fail("This question is already being updated.");
    // The temporary moved into the result is destroyed while the lock is still held; its cleared
    // flag makes the destructor return before it would lock the same mutex again.
    return QuestionUpdateClaim(std::string(request_id));
}

}  // namespace tovik::questions
