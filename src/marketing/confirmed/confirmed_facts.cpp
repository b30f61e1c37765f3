/*
 * Records single facts a user has confirmed and takes them back again. Confirming runs the text
 * through analyze_fact_statement, accepts exactly one usable candidate, and stores it both as a
 * sentence and in structured form under the worker's next version number. Revoking marks the row
 * instead of deleting it and withdraws the approvals that cite the fact, all in one transaction.
 * Both close their database work before they build the workspace they answer with, so the answer
 * shows what was written.
 */
#include "marketing/confirmed/confirmed_facts.h"

#include <nlohmann/json.hpp>

#include "facts/approved_fact.h"
#include "facts/fact_text_analysis.h"
#include "marketing/confirmed/fact_analysis.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/workspace.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/text.h"

namespace tovik::marketing::confirmed {

namespace {

// Stored with each fact beside its structured form, so a row tells which parser version it was
// recorded under.
constexpr int k_parser_version = 2;
// Compared with a count of characters, not bytes, so accented letters do not shorten what a user
// may write.
constexpr std::size_t k_max_characters = 400;

// A record that is not an object, or has no supportingFactIds array, cites nothing; entries that
// are not text are passed over.
bool cites(const nlohmann::json& approval, std::string_view fact_id) {
    if (!approval.is_object())
        return false;
    auto ids = approval.find("supportingFactIds");
    if (ids == approval.end() || !ids->is_array())
        return false;
    for (const nlohmann::json& id : *ids) {
        if (!id.is_string())
            continue;
        const std::string& text = id.get_ref<const std::string&>();
        // The "@" has to follow the id directly. For the fact f1, both "f1" and "f1@3" match, but
        // "f12" does not, which a plain prefix test would wrongly accept. The size comparison
        // comes first so that the index is within the text.
        if (text == fact_id || (text.size() > fact_id.size() && text.starts_with(fact_id) && text[fact_id.size()] == '@'))
            return true;
    }
    return false;
}

// One row of either table; for an artifact the title holds its artifact type.
struct Approval {
    std::string id;
    std::string title;
    std::string approval_json;
};

}  // namespace

Result<nlohmann::json> confirm_marketing_fact(const records::ConfirmFactInput& input) {
    // Trimming comes before the length checks, so surrounding white space neither helps a short
    // text pass nor pushes a long one over the limit.
    std::string statement(support::trim_white_space(input.statement));
    constexpr std::string_view too_short = "Write the fact you want to confirm, in a short sentence.";
    if (statement.size() < 3)
        return fail(std::string(too_short));
    if (support::character_count(statement) > k_max_characters)
        return fail("Keep a confirmed fact to a short sentence.");
    std::vector<FactCandidate> candidates = analyze_fact_statement(statement);
    // Text can pass the length check and still hold no candidate, for example when it consists
    // only of marks such as "---". It gets the same message as text that is too short.
    if (candidates.empty())
        return fail(std::string(too_short));
    if (candidates.size() > 1)
        return fail("This contains " + std::to_string(candidates.size()) +
                    " separate statements. Confirm one fact at a time so Tovik records exactly what you meant.");
    const FactCandidate& candidate = candidates[0];
    // The candidate's own reason tells the user what to rewrite; the general sentence covers a
    // refusal without one.
    if (!candidate.usable)
        return fail(candidate.reason.value_or("Rewrite this as a single clear fact."));
    {
        auto connection = TRY(tables::open_database_with_foreign_keys());
        // Revoked facts count too, so a number is not handed out again: with versions 1 to 4 and 4
        // revoked, the next is 5. A worker's first fact gets 1.
        std::int64_t version = TRY(store::query_integer(
            connection, "SELECT COALESCE(MAX(version),0)+1 FROM marketing_confirmed_facts WHERE worker_id=?1",
            input.worker_id));
        std::string id = store::new_id("marketing-confirmed-fact");
        std::int64_t now = store::now_ms();
        // The array is assembled as text because the facts area appends each fact's JSON to a
        // string. If the statement yields no structured fact, "[]" is stored.
        std::string structured = "[";
        bool first = true;
        for (const auto& fact : tovik::facts::normalize_fact_segments("confirmed", candidate.statement,
                                                                     records::FactConfirmation::user_confirmed,
                                                                     static_cast<std::uint32_t>(version))) {
            if (!first)
                structured += ',';
            first = false;
            tovik::facts::write_approved_fact_json(structured, fact);
        }
        structured += ']';
        // What is stored is the candidate's cleaned statement, not the user's raw input. Parameter
        // 5 is used twice, so created_at and confirmed_at are equal.
        TRY(store::execute(connection,
                           "INSERT INTO marketing_confirmed_facts (id, worker_id, statement, version, created_at, "
                           "confirmed_at, structured_json, parser_version, origin) "
                           "VALUES (?1, ?2, ?3, ?4, ?5, ?5, ?6, ?7, 'user_confirmed')",
                           id, input.worker_id, candidate.statement, version, now, structured, k_parser_version));
    }
    return get_marketing_workspace(input.worker_id);
}

Result<std::vector<nlohmann::json>> invalidate_approvals_citing_fact(store::Database& connection,
                                                                     std::string_view worker_id,
                                                                     std::string_view fact_id) {
    // Both entries select three columns in the same order and take the same two update parameters,
    // which lets one loop serve both tables. A change to one entry has to keep that shape.
    struct Table {
        const char* entity_type;
        const char* select;
        const char* update;
    } tables[] = {
        {"draft",
         "SELECT id, title, approval_validation_json FROM marketing_drafts WHERE worker_id=?1 "
         "AND approval_validation_json IS NOT NULL",
         "UPDATE marketing_drafts SET status='invalidated', approved_version_id=NULL, approval_validation_json=NULL, "
         "updated_at=?2 WHERE id=?1"},
        {"artifact",
         "SELECT id, artifact_type, approval_validation_json FROM marketing_artifacts WHERE worker_id=?1 "
         "AND approval_validation_json IS NOT NULL",
         "UPDATE marketing_artifacts SET status='invalidated', approved_version_id=NULL, "
         "approval_validation_json=NULL, updated_at=?2 WHERE id=?1"},
    };
    std::vector<nlohmann::json> affected;
    std::int64_t now = store::now_ms();
    for (const Table& table : tables) {
        auto statement = TRY(connection.prepare(table.select));
        TRY(statement.bind_all(worker_id));
        // The rows are collected before any update, because the updates below change the very
        // column the query filters on.
        auto rows = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<Approval> {
            return Approval{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        }));
        for (const Approval& approval : rows) {
            auto record = store::parse_json_column(approval.approval_json);
            if (!record || !cites(*record, fact_id))
                continue;
            TRY(store::execute(connection, table.update, approval.id, now));
            // A row is reported only after its update succeeded. The first failing update ends the
            // call, and the caller must then leave its transaction uncommitted to keep the set
            // whole.
            affected.push_back({{"entityType", table.entity_type}, {"id", approval.id}, {"title", approval.title}});
        }
    }
    return affected;
}

Result<nlohmann::json> revoke_marketing_fact(std::string_view id) {
    std::string worker_id;
    std::string statement;
    std::vector<nlohmann::json> affected;
    {
        // This scope ends the transaction and the connection before the workspace is read.
        auto connection = TRY(tables::open_database_with_foreign_keys());
        // The fact is read in the writing transaction, so that two withdrawals of one fact
        // cannot both pass the check below.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        struct Fact {
            std::string worker_id;
            std::string statement;
            std::optional<std::int64_t> revoked_at;
        };
        auto fact = TRY(store::query_row(
            connection, "SELECT worker_id, statement, revoked_at FROM marketing_confirmed_facts WHERE id=?1",
            [](const store::Row& row) -> Result<Fact> {
                return Fact{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_integer(2))};
            },
            id));
        // This return and the next leave before the commit and before anything is written.
        if (!fact)
            return fail("That confirmed fact no longer exists");
        // Refusing a second withdrawal also keeps the time of the first one in revoked_at.
        if (fact->revoked_at)
            return fail("That fact has already been withdrawn.");
        TRY(store::execute(connection, "UPDATE marketing_confirmed_facts SET revoked_at=?2 WHERE id=?1", id,
                           store::now_ms()));
        // Uses the connection that holds the transaction, so the revoked mark and the lost
        // approvals become visible together or not at all.
        affected = TRY(invalidate_approvals_citing_fact(connection, fact->worker_id, id));
        TRY(transaction.commit());
        // The fact lives only inside this block, so what the answer needs is copied out.
        worker_id = fact->worker_id;
        statement = fact->statement;
    }
    // The withdrawal is already committed here; a failure to build the workspace is reported but
    // does not bring the fact back.
    return nlohmann::json{{"workspace", TRY(get_marketing_workspace(worker_id))},
                          {"statement", statement},
                          {"affectedApprovals", affected}};
}

}  // namespace tovik::marketing::confirmed
