/*
 * Lets the holder of a question code read that question or leave one suggestion on it. A call
 * takes the agent lock, gets a connection, either a kept one or its own, and runs one transaction
 * that finds the grant by the code's hash, reloads the question and compares its digest with the
 * one that was shared. Reading returns the question; answering first checks the suggestion, then
 * stores it on the grant and reports how it will be used. A suggestion is write-once: sending the
 * same one again succeeds, a different one is refused.
 */
#include <set>

#include <nlohmann/json.hpp>

#include "agents/question_read_connection.h"
#include "agents/shared_questions.h"
#include "json/writer.h"
#include "questions/answer_form.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::agents {

namespace {

// Measured on the serialized JSON, so quotes and escapes count too.
constexpr std::size_t max_suggestion_bytes = 16384;

bool is_offered_choice(const nlohmann::json& value, const ShareableQuestion& question) {
    // The type test must come first, because get_ref throws on a value that is not a string. The
    // match is exact, including case and spaces.
    return value.is_string() &&
           std::find(question.choices.begin(), question.choices.end(), value.get_ref<const std::string&>()) !=
               question.choices.end();
}

bool fits_choices(const nlohmann::json& answer, const ShareableQuestion& question) {
    if (question.answer_type == "price" || question.answer_type == "number")
        return answer.is_number();
    if (question.answer_type == "single_choice")
        return is_offered_choice(answer, question);
    if (question.answer_type == "multiple_choice") {
        // With the choices A and B, ["A","B","A"] fails on its size and ["A","A"] fails when the
        // second insert into the set finds a duplicate. An empty selection is refused as well.
        if (!answer.is_array() || answer.empty() || answer.size() > question.choices.size())
            return false;
        std::set<std::string> seen;
        for (const auto& element : answer)
            if (!is_offered_choice(element, question) || !seen.insert(element.get<std::string>()).second)
                return false;
    }
    // Other answer types have no choice rule here and are left to normalize_answer_for_field_type.
    return true;
}

// Holds its own strings, so it stays usable after the statement that read the row is gone. An
// unset suggestion_json means that nothing has been saved yet.
struct Grant {
    std::string request_id;
    std::string question_digest;
    std::optional<std::string> suggestion_json;
};

// A database error, a missing row and an expired grant all come back as nullopt, and the caller
// answers them with the same text.
std::optional<Grant> find_unexpired_grant(store::Database& connection, const std::string& token_hash,
                                          std::int64_t now_ms) {
    auto statement = connection.prepare(
        "SELECT request_id,question_digest,suggestion_json FROM agent_question_grants "
        "WHERE token_hash=?1 AND expires_at>?2");
    if (!statement || !statement->bind_all(token_hash, now_ms))
        return std::nullopt;
    auto found = statement->step();
    if (!found || !*found)
        return std::nullopt;
    auto row = statement->row();
    auto request_id = row.text(0);
    auto digest = row.text(1);
    // Two levels: the outer result tells whether the column could be read, the inner optional
    // whether it is NULL. Only the outer one is a failure.
    auto suggestion = row.optional_text(2);
    if (!request_id || !digest || !suggestion)
        return std::nullopt;
    return Grant{*request_id, *digest, *suggestion};
}

// Relies on the caller's immediate transaction: the grant was read under the same write lock, so
// no other connection can save a suggestion between that read and this update.
Result<std::string> save_suggestion(store::Database& connection, const Grant& grant,
                                    const std::string& token_hash, const nlohmann::json& answer,
                                    const ShareableQuestion& question, std::int64_t now_ms) {
    TRY(check_agent_suggestion(answer, question));
    // The answer is stored as it was sent; the check above only accepts or refuses it. This text
    // is also what a repeated request is compared with, so a retry after a lost reply gets
    // through.
    std::string text = tovik::json::to_text(answer);
    if (!grant.suggestion_json) {
        auto update = connection.prepare("UPDATE agent_question_grants SET suggestion_json=?1 WHERE token_hash=?2");
        if (!update || !update->bind_all(text, token_hash) || !update->run())
            return fail("Could not save this suggestion. Retry the request.");
    } else if (*grant.suggestion_json != text) {
        return fail("This question already has a different suggestion.");
    }
    auto authorized = connection.prepare(
        "SELECT EXISTS(SELECT 1 FROM authorized_workflow_answers WHERE request_id=?1 AND expires_at>?2)");
    constexpr std::string_view lookup_failure =
        "Could not determine how this answer will be used. Retry the request.";
    if (!authorized || !authorized->bind_all(grant.request_id, now_ms))
        return fail(std::string(lookup_failure));
    // SELECT EXISTS yields one row even when nothing matches, so the lack of a row is treated as a
    // failed lookup.
    auto stepped = authorized->step();
    if (!stepped || !*stepped)
        return fail(std::string(lookup_failure));
    auto exists = authorized->row().boolean(0);
    if (!exists)
        return fail(std::string(lookup_failure));
    // The star matters: exists itself only tells whether the column was read, *exists is the
    // answer.
    return std::string(*exists ? "awaiting_workflow_resume" : "awaiting_user_review");
}

}  // namespace

Result<> check_agent_suggestion(const nlohmann::json& answer, const ShareableQuestion& question) {
    if (tovik::json::to_text(answer).size() > max_suggestion_bytes)
        return fail("Use an answer of 16 KiB or less.");
    if (!fits_choices(answer, question))
        return fail("The suggestion must match the answer type and the choices on this question.");
    return questions::normalize_answer_for_field_type(question.answer_type, answer);
}

namespace {

// One exchange on an open connection, in a transaction of its own.
Result<nlohmann::json> exchange(store::Database& connection, std::string_view code,
                                const std::optional<nlohmann::json>& answer, std::int64_t now_ms) {
    // Saving takes the write lock at once, while reading begins deferred and does not ask for it.
    std::string token_hash = hash_sharing_code(code);
    auto transaction = store::Transaction::begin(
        connection, answer ? store::TransactionKind::Immediate : store::TransactionKind::Deferred);
    if (!transaction)
        return fail(std::string(busy_text));
    auto grant = find_unexpired_grant(connection, token_hash, now_ms);
    if (!grant)
        return fail(std::string(code_unavailable_text));
    // A question that was reworded since sharing has another digest, and its code is refused with
    // the same text as an unknown one.
    auto question = load_shareable_question(connection, grant->request_id);
    if (!question || question->question_digest != grant->question_digest)
        return fail(std::string(code_unavailable_text));

    nlohmann::json result;
    if (answer) {
        result = {{"status", TRY(save_suggestion(connection, *grant, token_hash, *answer, *question, now_ms))}};
    } else {
        result = shareable_question_json(*question);
        // Tells that a suggestion is stored, without giving back its content.
        result["suggestionReceived"] = grant->suggestion_json.has_value();
    }
    if (!transaction->commit())
        return fail("Could not finish this exchange. Retry the request.");
    return result;
}

}  // namespace

Result<nlohmann::json> handle_shared_question(const std::filesystem::path& data_dir, std::string_view code,
                                              const std::optional<nlohmann::json>& answer, std::int64_t now_ms,
                                              QuestionReadConnection* reads) {
    const StoreAccess access = answer ? StoreAccess::read_write : StoreAccess::read_only;
    // Declared ahead of the connection opened below, so it is destroyed after it and that
    // connection closes first.
    auto lock = TRY(acquire_agent_question_lock(data_dir, access, reads ? &reads->lock_file() : nullptr));
    if (reads) {
        // The result is kept in a variable so that end_call also runs when the exchange itself
        // failed.
        auto result = exchange(*TRY(reads->connection(data_dir, access)), code, answer, now_ms);
        reads->end_call();
        return result;
    }
    auto connection = TRY(open_question_store(data_dir, access));
    return exchange(connection, code, answer, now_ms);
}

}  // namespace tovik::agents
