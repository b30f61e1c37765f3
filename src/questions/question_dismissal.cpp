/*
 * Lets a single UPDATE both test and change the question, so no other write can fall between the
 * two.
 */
#include "questions/question_dismissal.h"

#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"

namespace tovik::questions {

Result<> dismiss_information_request(std::string_view request_id, bool dismissed) {
    store::Database connection = TRY(store::open_database());
    auto update = TRY(connection.prepare(
        "UPDATE worker_information_requests SET dismissed=?2 WHERE id=?1 AND (?2=0 OR status<>'open' OR NOT "
        "EXISTS(SELECT 1 FROM workflow_question_attempts WHERE request_id=?1))"));
    TRY(update.bind_all(request_id, dismissed));
    TRY(update.run());
    // SQLite counts matched rows even when the value stays the same, so repeating a dismissal
    // succeeds; zero means an unknown id or a refused dismissal.
    if (connection.changes() == 0)
        return fail("This question cannot be dismissed. If its Worker is waiting, answer it or stop the run.");
    return {};
}

}  // namespace tovik::questions
