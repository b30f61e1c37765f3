/*
 * Turns a request for one fact into a stored question and hands that question back as a record.
 * The input is checked and given its defaults before a connection is opened, so a malformed
 * request never touches the store. The rest of the work happens in one transaction, where the run
 * is paused, an equal pending question is looked for, and otherwise the new row, the worker's
 * waiting state and the activity entry are written together. The result is then read back through
 * the shared question reader, so a new question and a reused one are answered in the same form.
 */
#include "questions/information_request_asking.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/value_helpers.h"
#include "questions/information_request_reader.h"
#include "questions/open_run_schedule.h"
#include "questions/question_step_settings.h"
#include "run_records/run_transitions.h"
#include "run_records/worker_status.h"
#include "store/app_tables/activity.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/text.h"

namespace tovik::questions {

namespace {

// Types are matched exactly, so "Number" or "text" is refused. The two choice types in this list
// need their choices read as well, see `check_question_input`.
constexpr std::string_view k_expected_answer_types[] = {
    "short_text",    "long_text",       "number", "date",     "date_time",           "time",    "url", "yes_no",
    "single_choice", "multiple_choice", "price",  "location", "contact_information", "approval"};

// The input's texts after the checks that need no store, with their defaults applied.
struct CheckedQuestion {
    // Trimmed and never empty. The duplicate lookup compares this text, so spaces around a
    // question do not make it a different one.
    std::string question;
    std::string answer_type;
    std::string scopes_json;
    // Kept as the caller's text, not normalised: the duplicate lookup compares it character by
    // character, so ["a","b"] and ["a", "b"] count as different choices.
    std::string choices_json;
    std::string provenance_json;
};

// The order of the checks decides which sentence the user sees when several things are wrong. The
// context is not checked here but in `store_question`, after the duplicate lookup.
Result<CheckedQuestion> check_question_input(const records::InformationRequestInput& input) {
    CheckedQuestion checked;
    checked.question = support::trim_white_space(input.question);
    if (checked.question.empty())
        return fail("Add the one thing Tovik needs to know");
    checked.answer_type = input.expected_answer_type.value_or("short_text");
    if (std::ranges::find(k_expected_answer_types, checked.answer_type) == std::end(k_expected_answer_types))
        return fail("Choose a supported answer type");
    checked.scopes_json = input.allowed_answer_scopes_json.value_or(R"(["use_this_time"])");
    auto scopes = json::parse(checked.scopes_json);
    if (!scopes)
        return fail("Answer scopes must be valid JSON");
    // The array test comes first because `all_of` would also walk the values of an object. The
    // empty test is needed because `all_of` holds for no elements, so [] would otherwise pass. One
    // unknown entry refuses the whole list, and a non-string entry equals neither name.
    bool scopes_supported =
        scopes->is_array() && !scopes->empty() && std::ranges::all_of(*scopes, [](const nlohmann::json& scope) {
            return scope == "use_this_time" || scope == "remember_for_future_tasks";
        });
    if (!scopes_supported)
        return fail("Choose at least one supported answer scope");
    checked.choices_json = input.suggested_choices_json.value_or("[]");
    if (!json::parse(checked.choices_json))
        return fail("Suggested choices must be valid JSON");
    // Only the choice types have their choices read in full; for the other types it is enough that
    // the text parses. The read value is dropped, since the call serves only to pass on its
    // failure.
    if (checked.answer_type == "single_choice" || checked.answer_type == "multiple_choice")
        TRY(read_answer_choices(checked.choices_json));
    // An absent alternative is allowed and stays absent. It has no default, so it is not copied
    // into `checked`, and `insert_question` takes it from the input.
    if (input.safe_alternative_json && !json::parse(*input.safe_alternative_json))
        return fail("Safe alternative must be valid JSON");
    checked.provenance_json = input.provenance_json.value_or("{}");
    if (!json::parse(checked.provenance_json))
        return fail("Clarification provenance must be valid JSON");
    return checked;
}

// Pauses a running run of the worker; a paused one stays as it is.
Result<> pause_asking_run(store::Database& connection, std::string_view worker_id, std::string_view run_id) {
    // A run that is unknown, completed or owned by another worker gives no row. The empty status
    // then equals neither "paused" nor "running" and ends in the failure below.
    auto status = TRY(store::query_row(
        connection, "SELECT status FROM worker_runs WHERE worker_id=?1 AND id=?2 AND completed_at IS NULL",
        store::read_text_row, worker_id, run_id));
    if (status == "paused")
        return {};
    if (status != "running")
        return fail("This question needs a running or paused run belonging to this task.");
    // The pause names the status it expects and the owning worker again, and a false answer is
    // reported with the same sentence as a run in the wrong state.
    if (!TRY(run_records::pause_run(connection, run_id,
                                    {.from = {records::run_statuses::running},
                                     .clears = run_records::Clears::summary,
                                     .of_worker = worker_id})))
        return fail("This question needs a running or paused run belonging to this task.");
    return {};
}

// Looks for a pending, undismissed question with the same worker, run, operation and missing fact.
// With a fact id the wording does not matter: asking for fact "size" as "Which size?" and later as
// "What size?" finds the first question. Without one, stage, text, answer type and choices must be
// equal too.
Result<std::optional<std::string>> find_duplicate_information_request(store::Database& connection,
                                                                      const records::InformationRequestInput& input,
                                                                      const CheckedQuestion& checked) {
    // `IS` is used for the optional ids because in SQL `=` is never true for null, so questions
    // without a run or operation would never match each other. Of several matches the newest wins,
    // and the lowest id on a tie.
    return store::query_row(
        connection,
        "SELECT id FROM worker_information_requests WHERE worker_id=?1 AND status IN ('open','answered') AND "
        "dismissed=0 AND worker_run_id IS ?2 AND operation_id IS ?3 AND missing_fact_id IS ?4 AND (?4 IS NOT NULL "
        "OR (stage_id IS ?5 AND question=?6 AND expected_answer_type=?7 AND suggested_choices_json=?8)) "
        "ORDER BY created_at DESC, id ASC LIMIT 1",
        store::read_text_row, input.worker_id, input.worker_run_id, input.operation_id, input.missing_fact_id,
        input.stage_id, checked.question, checked.answer_type, checked.choices_json);
}

Result<> insert_question(store::Database& connection, const records::InformationRequestInput& input,
                         const CheckedQuestion& checked, const std::string& id, std::int64_t now,
                         const std::string& context_json) {
    // The status is written as a literal, so from `operation_id` on each parameter number is one
    // behind its column: the eighth column takes ?7 and the last, the nineteenth, takes ?18.
    // Columns left out of the list, such as `blocks_worker` and `dismissed`, get their table
    // defaults.
    auto insert = TRY(connection.prepare(
        "INSERT INTO worker_information_requests (id,worker_id,worker_run_id,stage_id,question,context_json,status,"
        "operation_id,action_contract_id,detector_request_id,missing_fact_id,expected_answer_type,"
        "allowed_answer_scopes_json,suggested_choices_json,why_required,safe_alternative_json,"
        "can_continue_without_answer,provenance_json,created_at) VALUES "
        "(?1,?2,?3,?4,?5,?6,'open',?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18)"));
    TRY(insert.bind_all(id, input.worker_id, input.worker_run_id, input.stage_id, checked.question, context_json,
                        input.operation_id, input.action_contract_id, input.detector_request_id, input.missing_fact_id,
                        checked.answer_type, checked.scopes_json, checked.choices_json, input.why_required,
                        input.safe_alternative_json, input.can_continue_without_answer.value_or(false),
                        checked.provenance_json, now));
    return insert.run();
}

// Must run in the transaction that inserts the question; otherwise a failure between the two could
// leave a worker waiting for a question that does not exist.
Result<> hold_worker_for_question(store::Database& connection, std::string_view worker_id, std::int64_t now) {
    TRY(run_records::mark_worker_needs_attention(connection, worker_id, now));
    auto recipe = TRY(connection.prepare(
        "UPDATE worker_recipes SET configuration_state='learning',updated_at=?2 WHERE worker_id=?1"));
    TRY(recipe.bind_all(worker_id, now));
    TRY(recipe.run());
    // A run that ends while the question waits leaves the worker waiting for it.
    return keep_worker_state_for_open_runs(connection, worker_id, "needs_attention", std::nullopt);
}

// The stored question: a new one, or the pending one that asked the same thing.
struct AskedQuestion {
    std::string id;
    // Tells the caller which status to expect when reading the row back: a new question is open, a
    // reused one may already be answered.
    bool existing = false;
};

// Everything that changes the store, in one immediate transaction. A duplicate leaves it
// uncommitted, so the pause of a running run is rolled back and the run keeps running.
Result<AskedQuestion> store_question(store::Database& connection, const records::InformationRequestInput& input,
                                     const CheckedQuestion& checked) {
    // An immediate transaction takes SQLite's write lock at once, so no other writer can add the
    // same question between the duplicate lookup and the insert. Of two equal requests at the same
    // time, the second waits or fails, and cannot insert a twin unseen.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM workers WHERE id=?1)", input.worker_id)))
        return fail("Task not found");
    // This comes before the duplicate lookup, so a completed run is refused even when an equal
    // question is pending. Repeating a question whose first asking paused the run still works,
    // because a paused run is accepted.
    if (input.worker_run_id)
        TRY(pause_asking_run(connection, input.worker_id, *input.worker_run_id));
    if (auto duplicate = TRY(find_duplicate_information_request(connection, input, checked)))
        return AskedQuestion{std::move(*duplicate), true};
    std::string id = store::new_id("info");
    // One clock reading serves the question and the worker's update, so both carry the same time.
    std::int64_t now = store::now_ms();
    std::string context_json = input.context_json.value_or("{}");
    if (!json::parse(context_json))
        return fail("Information-request context must be valid JSON");
    TRY(insert_question(connection, input, checked, id, now, context_json));
    TRY(hold_worker_for_question(connection, input.worker_id, now));
    TRY(store::record_activity(connection, input.worker_id, input.worker_run_id, "information_needed",
                               "I need one more thing before I can continue.",
                               {{"requestId", id},
                                {"question", input.question},
                                {"detectorRequestId", json::text_or_null(input.detector_request_id)},
                                {"missingFactId", json::text_or_null(input.missing_fact_id)},
                                {"operationId", json::text_or_null(input.operation_id)}}));
    // Every early return above leaves without reaching this line, so the question, the worker
    // state and the activity entry become visible together or not at all.
    TRY(transaction.commit());
    return AskedQuestion{std::move(id), false};
}

}  // namespace

Result<records::InformationRequest> request_worker_information(const records::InformationRequestInput& input) {
    CheckedQuestion checked = TRY(check_question_input(input));
    store::Database connection = TRY(store::open_database());
    AskedQuestion asked = TRY(store_question(connection, input, checked));
    // A duplicate may be in the answered status, so it is read without a status filter; filtering
    // on "open" would report it as not found.
    auto stored = TRY(find_worker_information_request(
        connection, input.worker_id, asked.existing ? std::nullopt : std::optional<std::string_view>("open"),
        asked.id));
    if (!stored)
        return fail(asked.existing ? "Existing information request was not found"
                                   : "Information request was not saved");
    return std::move(*stored);
}

}  // namespace tovik::questions
