/*
 * Turns one poll on a recurring link into either a waiting reply or a question with a code of its
 * own. The link is found by the hash of its code, an eligible occurrence is picked through
 * agent_matching_questions, and a grant and a delivery row are stored before the reply is built.
 * One write transaction spans these steps, so no other writer can come between choosing and
 * recording. A question handed out without a saved suggestion stays eligible, so a repeated poll
 * can get it again under the same code.
 */
#include <nlohmann/json.hpp>

#include "agents/question_sharing.h"
#include "agents/recurring_links.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::agents {

namespace {

// The oldest in-scope occurrence of the linked question that is still open in a live run
// and that this link may (still) offer: never handed out by anyone, or handed out by this
// link with no suggestion saved yet.
constexpr std::string_view next_occurrence_sql = R"sql(
SELECT q.id
  FROM agent_matching_questions m
  JOIN worker_information_requests q ON q.id = m.request_id
  LEFT JOIN worker_runs r ON r.id = q.worker_run_id
  LEFT JOIN agent_question_deliveries d ON d.link_hash = m.link_hash AND d.request_id = m.request_id
  LEFT JOIN agent_question_grants g ON g.request_id = m.request_id
 WHERE m.link_hash = ?1 AND m.in_scope
   AND q.status = 'open' AND q.dismissed = 0
   AND (q.worker_run_id IS NULL
        OR (r.worker_id = q.worker_id AND r.completed_at IS NULL
            AND r.status NOT IN ('completed', 'failed', 'cancelled')))
   AND ((d.request_id IS NULL AND g.request_id IS NULL)
        OR (d.grant_hash = g.token_hash AND g.suggestion_json IS NULL))
 ORDER BY q.created_at, q.id
 LIMIT 1)sql";

// The comparison is strict: a link with expires_at 1000 still works at now_ms 999 and is refused
// at 1000. An unknown hash and an expired link give the same failure.
Result<std::int64_t> unexpired_link_expiry(store::Database& connection, const std::string& link_hash,
                                            std::int64_t now_ms) {
    auto statement = TRY(connection.prepare(
        "SELECT expires_at FROM agent_question_links WHERE token_hash=?1 AND expires_at>?2"));
    TRY(statement.bind_all(link_hash, now_ms));
    if (!TRY(statement.step()))
        return fail("This recurring question link has expired or was disconnected.");
    return statement.row().integer(0);
}

// An empty optional means that nothing is eligible now, while a failed query comes back as an
// error. A delivery whose grant was deleted by a trigger matches neither branch of the condition,
// because its grant_hash is compared with NULL, so this link does not offer that occurrence again.
Result<std::optional<std::string>> next_occurrence(store::Database& connection, const std::string& link_hash) {
    auto statement = TRY(connection.prepare(next_occurrence_sql));
    TRY(statement.bind_all(link_hash));
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.row().text(0)));
}

Result<> record_delivery(store::Database& connection, const std::string& link_hash, const std::string& request_id,
                         const std::string& grant_hash, const std::string& digest, std::int64_t expires_at) {
    // On a repeated delivery both rows are already there with the same hashes, and DO NOTHING
    // keeps them as they are. The grant takes the link's expiry, so the question code ends no
    // later than the link does.
    auto grant = TRY(connection.prepare(
        "INSERT INTO agent_question_grants(request_id,token_hash,question_digest,expires_at) "
        "VALUES(?1,?2,?3,?4) ON CONFLICT DO NOTHING"));
    TRY(grant.bind_all(request_id, grant_hash, digest, expires_at));
    TRY(grant.run());
    auto delivery = TRY(connection.prepare(
        "INSERT INTO agent_question_deliveries(link_hash,request_id,grant_hash) VALUES(?1,?2,?3) "
        "ON CONFLICT DO NOTHING"));
    TRY(delivery.bind_all(link_hash, request_id, grant_hash));
    return delivery.run();
}

}  // namespace

std::string derive_question_code(std::string_view recurring_code, std::string_view question_digest) {
    auto mac = support::hmac_sha256(recurring_code, question_digest);
    // The 32 bytes of the MAC become 43 characters, since 256 bits at 6 bits each need 43 without
    // padding.
    return support::encode_base64url(std::string_view(reinterpret_cast<const char*>(mac.data()), mac.size()));
}

Result<nlohmann::json> deliver_next_matching_question(store::Database& connection, std::string_view recurring_code,
                                                      std::int64_t now_ms) {
    std::string link_hash = hash_sharing_code(recurring_code);
    // Immediate takes the write lock before the first read; otherwise two polls could both see the
    // same occurrence as free.
    auto transaction = store::Transaction::begin(connection, store::TransactionKind::Immediate);
    if (!transaction)
        return fail(std::string(busy_text));
    std::int64_t expires_at = TRY(unexpired_link_expiry(connection, link_hash, now_ms));
    auto request_id = TRY(next_occurrence(connection, link_hash));
    if (!request_id)
        return nlohmann::json{{"expiresAt", expires_at}, {"status", "waiting"}};
    auto question = TRY(load_shareable_question(connection, *request_id));
    std::string code = derive_question_code(recurring_code, question.question_digest);
    // The tables receive the hash of the question code; the code itself goes out in the reply.
    TRY(record_delivery(connection, link_hash, *request_id, hash_sharing_code(code), question.question_digest,
                        expires_at));
    // Committing comes before the reply is built, so a code whose grant was not stored is not
    // handed out.
    TRY(transaction->commit());
    nlohmann::json result = shareable_question_json(question);
    result["code"] = std::move(code);
    result["expiresAt"] = expires_at;
    result["status"] = "question";
    return result;
}

}  // namespace tovik::agents
