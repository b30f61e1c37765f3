/*
 * Stores an answer for reuse as one current memory row per question key plus a growing chain of
 * versions. Remembering derives the key, writes the memory, reads back its id, finds the newest
 * version and then appends one that points to it. These are several statements, so they need the
 * caller's transaction to take effect together.
 */
#include "questions/remembered_answers.h"

#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::questions {

namespace {

}  // namespace

std::string memory_question_key(const records::InformationRequest& request) {
    if (request.missing_fact_id)
        return *request.missing_fact_id;
    // Case and outer spaces do not matter: " Which city?" and "which city?" share a key, while a
    // change inside the wording gives a new one.
    return support::sha1_hex(support::to_lowercase(support::trim_white_space(request.question)));
}

// Rows that belong to a worker are left out, so a worker's own memory with the same key is not
// found here.
Result<std::optional<std::string>> find_global_memory_id(store::Database& connection, std::string_view question_key) {
    return store::query_row(connection,
                            "SELECT id FROM responsibility_memories WHERE worker_id IS NULL AND question_key=?1",
                            store::read_text_row, question_key);
}

Result<std::optional<std::string>> latest_memory_version_id(store::Database& connection, std::string_view memory_id) {
    return store::query_row(
        connection, "SELECT id FROM responsibility_memory_versions WHERE memory_id=?1 ORDER BY created_at DESC LIMIT 1",
        store::read_text_row, memory_id);
}

Result<> remember_answer_for_future_tasks(store::Database& connection, const records::InformationRequest& request,
                                          std::string_view answer_json, std::string_view provenance_json,
                                          std::int64_t now) {
    std::string key = memory_question_key(request);
    // The fresh id is used only when the key has no memory yet.
    std::string memory_id = TRY(find_global_memory_id(connection, key)).value_or(store::new_id("memory"));
    // Sets ask_before_sensitive_use for these two answer types.
    bool sensitive =
        request.expected_answer_type == "approval" || request.expected_answer_type == "contact_information";
    // The conflict target repeats the WHERE of the partial unique index, which SQLite needs to
    // match it. On conflict the row keeps its id and created_at; the answer and its details are
    // replaced.
    auto upsert = TRY(connection.prepare(
        "INSERT INTO responsibility_memories (id,worker_id,question_key,answer_json,source_request_id,created_at,"
        "updated_at,semantic_fact_type,approval_scope,provenance_json,may_use_automatically,"
        "ask_before_sensitive_use) VALUES (?1,NULL,?2,?3,?4,?5,?5,?6,'remember_for_future_tasks',?7,1,?8) "
        "ON CONFLICT(question_key) WHERE worker_id IS NULL DO UPDATE SET answer_json=excluded.answer_json,"
        "source_request_id=excluded.source_request_id,updated_at=excluded.updated_at,"
        "semantic_fact_type=excluded.semantic_fact_type,approval_scope=excluded.approval_scope,"
        "provenance_json=excluded.provenance_json,may_use_automatically=excluded.may_use_automatically,"
        "ask_before_sensitive_use=excluded.ask_before_sensitive_use"));
    TRY(upsert.bind_all(memory_id, key, answer_json, request.id, now, request.missing_fact_id.value_or("answer"),
                        provenance_json, sensitive));
    TRY(upsert.run());
    // Read again because the versions must refer to the row that is really there, which after a
    // conflict is the existing one.
    auto stored_id = TRY(find_global_memory_id(connection, key));
    if (!stored_id)
        return fail("The remembered answer was not stored.");
    // Has to come before the insert below, or the new version could find itself. The first version
    // gets null.
    auto superseded = TRY(latest_memory_version_id(connection, *stored_id));
    auto version = TRY(connection.prepare(
        "INSERT INTO responsibility_memory_versions (id,memory_id,answer_json,approval_scope,provenance_json,"
        "source_request_id,supersedes_version_id,created_at) VALUES "
        "(?1,?2,?3,'remember_for_future_tasks',?4,?5,?6,?7)"));
    TRY(version.bind_all(store::new_id("memory_version"), *stored_id, answer_json, provenance_json, request.id,
                         superseded, now));
    return version.run();
}

}  // namespace tovik::questions
