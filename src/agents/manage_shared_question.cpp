/*
 * Reads or changes the sharing of one question, working in one transaction from start to end. Each
 * action first loads the question, its grant and its matching link, and builds the reply from
 * them. A status request adds the grant's details and stops there. Sharing and revoking go on only
 * if the revisions, digest and suggestion flag that the user last saw equal the stored ones; then
 * they write, correct the reply and commit. Grants are kept by request, one row each, and hold the
 * hash of the code.
 */
#include <nlohmann/json.hpp>

#include "agents/manage_shared_question.h"
#include "agents/question_sharing.h"
#include "json/parse.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::agents {

namespace {

// Equals 24 × 60 × 60 × 1000 ms, one day.
constexpr std::int64_t share_lifetime_ms = 86'400'000;

// A row of agent_question_grants. question_digest is the question as it stood when shared, so
// comparing it with the current digest shows whether the question has changed since.
struct GrantRow {
    std::string token_hash;
    std::string question_digest;
    std::int64_t expires_at = 0;
    // Empty after each new share, which resets the column to NULL.
    std::optional<std::string> suggestion_json;
};

struct MatchingLink {
    std::string hash;
    std::int64_t expires_at = 0;
};

// Does not filter by expiry: an expired grant is returned with its past expires_at, and its hash
// still counts as the current revision.
Result<std::optional<GrantRow>> read_grant(store::Database& connection, const std::string& request_id) {
    auto statement = TRY(connection.prepare(
        "SELECT token_hash,question_digest,expires_at,suggestion_json FROM agent_question_grants WHERE request_id=?1"));
    TRY(statement.bind_all(request_id));
    if (!TRY(statement.step()))
        return std::optional<GrantRow>();
    auto row = statement.row();
    return std::optional<GrantRow>(
        GrantRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.integer(2)), TRY(row.optional_text(3))});
}

// The unexpired in-scope link that matches the request and from which the user has not
// withdrawn it (a delivery whose grant is not this request's grant counts as withdrawn).
Result<std::optional<MatchingLink>> read_matching_link(store::Database& connection, const std::string& request_id,
                                                       std::int64_t now_ms) {
    // The two grant_hash tests cover different cases. NULL is the mark that revoke writes. IS NOT
    // compares NULL as a value: a delivery with hash 'a1' and no grant left gives 'a1' IS NOT
    // NULL, true, so the link is withdrawn; with <> the result would be NULL and the link would
    // still be offered. A link with no delivery row for this request passes.
    auto statement = TRY(connection.prepare(R"sql(
SELECT m.link_hash, m.expires_at
  FROM agent_matching_questions m
 WHERE m.request_id = ?1 AND m.in_scope AND m.expires_at > ?2
   AND NOT EXISTS (SELECT 1 FROM agent_question_deliveries d
                    WHERE d.link_hash = m.link_hash AND d.request_id = m.request_id
                      AND (d.grant_hash IS NULL
                           OR d.grant_hash IS NOT (SELECT token_hash FROM agent_question_grants
                                                    WHERE request_id = m.request_id)))
 LIMIT 1)sql"));
    TRY(statement.bind_all(request_id, now_ms));
    if (!TRY(statement.step()))
        return std::optional<MatchingLink>();
    return std::optional<MatchingLink>(MatchingLink{TRY(statement.row().text(0)), TRY(statement.row().integer(1))});
}

// True when the permission's plan version equals that of the run which asked. A question without a
// run drops out of the join and gives false, as does a run on another plan version.
Result<bool> link_may_continue(store::Database& connection, const std::string& link_hash,
                               const std::string& request_id) {
    auto statement = TRY(connection.prepare(R"sql(
SELECT EXISTS(SELECT 1 FROM workflow_agent_permissions p
                JOIN worker_information_requests q ON q.id = ?2
                JOIN worker_runs r ON r.id = q.worker_run_id
               WHERE p.link_hash = ?1 AND p.plan_version_id = r.plan_version_id))sql"));
    TRY(statement.bind_all(link_hash, request_id));
    TRY(statement.step());
    return statement.row().boolean(0);
}

// Two empty values are equal, but an empty one differs from "", so "nothing was shared" is never
// taken for a revision.
bool optional_equals(const std::optional<std::string>& left, const std::optional<std::string>& right) {
    return left == right;
}

// Stops the sharing: every matching link stops offering this occurrence, and the grant goes.
Result<> revoke(store::Database& connection, const std::string& request_id, std::int64_t now_ms) {
    // Deleting the grant alone would not be enough: a link without a delivery row would go on
    // matching. The NULL written here, for new and existing deliveries alike, is what
    // read_matching_link leaves out.
    auto withdraw = TRY(connection.prepare(R"sql(
INSERT INTO agent_question_deliveries(link_hash, request_id, grant_hash)
SELECT link_hash, request_id, NULL FROM agent_matching_questions
 WHERE request_id = ?1 AND in_scope AND expires_at > ?2
ON CONFLICT(link_hash, request_id) DO UPDATE SET grant_hash = NULL)sql"));
    TRY(withdraw.bind_all(request_id, now_ms));
    TRY(withdraw.run());
    // Deletes nothing, without error, when the question was offered through a link only.
    auto remove = TRY(connection.prepare("DELETE FROM agent_question_grants WHERE request_id=?1"));
    TRY(remove.bind_all(request_id));
    return remove.run();
}

// Puts the code into `reply` and returns the stored hash with its expiry, so the caller can fill
// in the remaining fields.
Result<std::pair<std::string, std::int64_t>> share(store::Database& connection, const std::string& request_id,
                                                   const std::string& digest, std::int64_t now_ms,
                                                   nlohmann::json& reply) {
    std::string code = TRY(generate_sharing_code());
    std::string hash = hash_sharing_code(code);
    std::int64_t expires_at = now_ms + share_lifetime_ms;
    // A request has a single grant, so sharing again overwrites it: the former code's hash is
    // gone, the 24 hours start anew, and a suggestion made under the former grant is cleared.
    auto upsert = TRY(connection.prepare(R"sql(
INSERT INTO agent_question_grants(request_id, token_hash, question_digest, expires_at, suggestion_json)
VALUES(?1, ?2, ?3, ?4, NULL)
ON CONFLICT(request_id) DO UPDATE SET token_hash = excluded.token_hash,
    question_digest = excluded.question_digest, expires_at = excluded.expires_at, suggestion_json = NULL)sql"));
    TRY(upsert.bind_all(request_id, hash, digest, expires_at));
    TRY(upsert.run());
    reply["code"] = code;
    return std::pair{hash, expires_at};
}

}  // namespace

Result<nlohmann::json> manage_agent_question(const std::filesystem::path& data_dir, const records::Manage& input,
                                             std::int64_t now_ms) {
    bool reading = input.action == "status";
    auto connection = TRY(open_question_store(data_dir, reading ? StoreAccess::read_only : StoreAccess::read_write));
    if (input.action == "share")
        TRY(ensure_agent_question_lock_file(data_dir));
    // Status also runs in a transaction, so that the question, grant and link come from one
    // snapshot. The others use Immediate, which keeps other writers out between the comparison
    // with what the user saw and the write.
    auto transaction = TRY(store::Transaction::begin(
        connection, reading ? store::TransactionKind::Deferred : store::TransactionKind::Immediate));
    const std::string& request_id = input.request_id;
    auto question = TRY(load_shareable_question(connection, request_id));
    auto grant = TRY(read_grant(connection, request_id));
    auto link = TRY(read_matching_link(connection, request_id, now_ms));

    // Starts with null wherever a value may be missing, so these keys are present in every reply;
    // the branches below replace those that apply.
    nlohmann::json reply = {
        {"expiresAt", nullptr},
        {"linkExpiresAt", link ? nlohmann::json(link->expires_at) : nlohmann::json()},
        {"linkRevision", link ? nlohmann::json(link->hash) : nlohmann::json()},
        {"question", shareable_question_json(question)},
        {"questionDigest", question.question_digest},
        {"revision", nullptr},
        {"suggestion", nullptr},
    };
    reply["canAuthorizeAgentAnswer"] = TRY(workflow_question_plan_version(connection, request_id)).has_value();
    // The key is left out, not set to false, when no link matches.
    if (link)
        reply["agentMayContinue"] = TRY(link_may_continue(connection, link->hash, request_id));

    if (reading) {
        if (grant) {
            reply["revision"] = grant->token_hash;
            reply["expiresAt"] = grant->expires_at;
            // With a grant for digest "d1" and a question now at "d2", the reply still carries the
            // revision and expiry, but "suggestion" stays null because it answered the earlier
            // wording.
            if (grant->question_digest == question.question_digest && grant->suggestion_json) {
                auto suggestion = tovik::json::parse(*grant->suggestion_json);
                if (!suggestion)
                    return fail("The saved suggestion could not be read.");
                reply["suggestion"] = std::move(*suggestion);
            }
        }
        TRY(transaction.commit());
        return reply;
    }

    // What the user last saw must still hold, whatever the action.
    std::optional<std::string> grant_hash = grant ? std::optional(grant->token_hash) : std::nullopt;
    std::optional<std::string> link_hash = link ? std::optional(link->hash) : std::nullopt;
    bool suggestion_received = grant && grant->suggestion_json.has_value();
    // If the user saw an unshared question and it has been shared since, the expected revision is
    // empty while grant_hash holds a hash, so the action is refused. The suggestion flag catches a
    // suggestion that arrived after the last look, which a new share would wipe out.
    if (!optional_equals(input.expected_revision, grant_hash) ||
        !optional_equals(input.expected_link_revision, link_hash) ||
        input.expected_suggestion_received != suggestion_received || input.question_digest != question.question_digest)
        return fail("The question or its sharing settings changed. Refresh before trying again.");

    if (input.action == "revoke") {
        TRY(revoke(connection, request_id, now_ms));
        // The link was read before the revoke, so its fields are reset here. "revision" and
        // "expiresAt" are still null, as only status and share fill them.
        reply["linkRevision"] = nullptr;
        reply["linkExpiresAt"] = nullptr;
    } else if (input.action == "share") {
        auto [hash, expires_at] = TRY(share(connection, request_id, question.question_digest, now_ms, reply));
        reply["revision"] = hash;
        reply["expiresAt"] = expires_at;
    } else {
        return fail("Unknown question sharing action.");
    }
    // Comes before the return, so a code is handed out only once its grant is stored.
    TRY(transaction.commit());
    return reply;
}

}  // namespace tovik::agents
