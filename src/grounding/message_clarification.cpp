/*
 * Turns a seller message that stopped for want of a fact into one stored question for the user.
 * The entry point at the end finds the missing fact, looks for a question already stored for that
 * draft and fact, has the missing-information detector phrase a new one, and saves it. The
 * detector runs before the saving transaction begins, so its write lock is not held during the AI
 * call, and the lookup is repeated inside. The question, the hold on worker and run, the activity
 * event and the timeline entries are committed together.
 */
#include "grounding/message_clarification.h"

#include <nlohmann/json.hpp>

#include "ai/record_ids.h"
#include "grounding/seller_message_needs.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "json/writer.h"
#include "questions/missing_information_request.h"
#include "records/engine/json_forms.h"
#include "records/runs/run_status.h"
#include "run_records/run_transitions.h"
#include "run_records/worker_status.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"

namespace tovik::grounding {

namespace {

using nlohmann::json;

// An answered question still counts as found, so the same fact is not asked for again for this
// draft; a question in another status does not prevent a new one. If several match, the newest is
// returned.
Result<std::optional<std::string>> find_open_message_clarification(store::Database& connection,
                                                                   std::string_view worker_id,
                                                                   std::string_view operation_id,
                                                                   std::string_view fact_id) {
    return store::query_row(connection,
                            "SELECT id FROM worker_information_requests WHERE worker_id=?1 AND operation_id=?2 AND "
                            "missing_fact_id=?3 AND status IN ('open','answered') ORDER BY created_at DESC LIMIT 1",
                            store::read_text_row, worker_id, operation_id, fact_id);
}

// Relevant facts come first, then the user-approved ones, duplicates kept. source_references walks
// the lists in the same order, so with two relevant facts and one approved fact, index 2 is the
// approved one in both arrays.
json facts_json(const records::ComposeMessageDraftInput& input) {
    json facts = json::array();
    for (const auto* list : {&input.relevant_facts, &input.approved_user_facts})
        for (const records::MessageSourceFact& fact : *list)
            facts.push_back(records::to_value(fact));
    return facts;
}

json source_references(const records::ComposeMessageDraftInput& input) {
    json references = json::array();
    for (const auto* list : {&input.relevant_facts, &input.approved_user_facts})
        for (const records::MessageSourceFact& fact : *list)
            references.push_back(fact.source_id);
    return references;
}

// An empty string is still a string and is kept; null, a number or an absent key gives the
// fallback.
json string_or(const json& output, std::string_view key, std::string_view fallback) {
    const json& value = tovik::json::member_or_null(output, key);
    return value.is_string() ? value : json(fallback);
}

// The detector request's timeline with the two events appended; a stored text that is not
// an array starts a new one.
Result<> append_clarification_timeline(store::Database& connection, std::string_view detector_request_id,
                                       const json& events) {
    auto stored = TRY(store::query_row(connection,
                                       "SELECT timeline_json FROM ai_request_debug_snapshots WHERE request_id=?1",
                                       store::read_optional_text_row, detector_request_id));
    // Either the request has no snapshot or its timeline is null. Both end as success, so a
    // missing timeline does not undo the question being stored in the same transaction.
    if (!stored || !*stored)
        return {};
    auto parsed = tovik::json::parse(**stored);
    json timeline = parsed && parsed->is_array() ? *parsed : json::array();
    // Appending one by one keeps the timeline flat: three stored entries and two new ones give
    // five entries, not three and a nested array.
    for (const json& event : events)
        timeline.push_back(event);
    return store::execute(connection, "UPDATE ai_request_debug_snapshots SET timeline_json=?2 WHERE request_id=?1",
                          detector_request_id, tovik::json::to_text(timeline));
}

// The choice that keeps the draft as it stands: only for a missing pickup time, when the
// draft's current version passed the grounding checks.
Result<json> safe_alternatives(store::Database& connection, const records::ComposeMessageDraftInput& input,
                               std::string_view draft_id, const SellerMessageMissingFact& missing) {
    // The version must belong to the draft and the draft to this worker. A draft without a current
    // version joins to no row and gives false.
    const bool grounded_current = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM message_drafts d JOIN message_draft_versions v ON v.id=d.current_version_id AND "
        "v.draft_id=d.id WHERE d.id=?1 AND d.worker_id=?2 AND v.validation_status IN "
        "('grounded','grounded_review_required'))",
        draft_id, input.worker_id));
    json alternatives = json::array();
    if (missing.fact_id == "pickup_availability" && grounded_current)
        alternatives.push_back({{"id", "save_without_availability"},
                                {"label", "Keep the draft without pickup times"},
                                {"description", "Continue with the last grounded draft and leave availability out."}});
    return alternatives;
}

// The detector's input: the message preparation that stopped, the facts it had, and the
// one requirement it misses.
json detector_input_for(const records::ComposeMessageDraftInput& input, const SellerMessageMissingFact& missing,
                        const json& alternatives) {
    // The detector's checks read a requirement's id from "factId"; it sits beside "fact" so
    // the deterministic requirement is recognised and the detector's answer passes.
    const json requirement = {{"fact", missing.fact_id},
                              {"factId", missing.fact_id},
                              {"label", missing.label},
                              {"question", missing.question},
                              {"whyRequired", missing.why_required},
                              {"expectedAnswerType", missing.expected_answer_type},
                              {"requirementRefs", json::array({"prepare_message", missing.fact_id})}};
    // The requirement goes in twice, as the one required fact and as the deterministic
    // requirement, built from the same value so the two cannot disagree. If pickup_availability is
    // missing, both carry that id under `fact` and `factId`.
    return {
        {"responsibility_type", "marketplace_buyer"},
        {"responsibility_id", input.worker_id},
        {"run_id", tovik::json::text_or_null(input.worker_run_id)},
        {"current_phase", "message_preparation"},
        {"current_action", "Prepare a grounded seller message"},
        {"action_contract_id", "prepare_message"},
        {"intended_outcome", "Create a grounded message draft for user review without sending it."},
        {"available_facts", facts_json(input)},
        {"required_facts", json::array({requirement})},
        {"optional_facts", json::array()},
        {"previous_questions", json::array()},
        {"previous_answers", json::array()},
        {"policy_restrictions",
         json::array({{{"id", "no_autonomous_purchase"},
                       {"prohibited", true},
                       {"message", "Message preparation remains review-only and may not purchase or send."}}})},
        {"allowed_answer_scopes", missing.allowed_answer_scopes},
        {"source_references", source_references(input)},
        {"blocked_reason", "The requested message depends on an unsupported personal fact."},
        {"deterministic_requirement", requirement},
        {"safe_alternatives", alternatives},
    };
}

// Asks the missing-information detector to phrase the question; its answer has an object
// as its output.
Result<records::AiSkillResult> run_detector(store::Database& connection, const records::ComposeMessageDraftInput& input,
                                            const std::string& operation_id, const json& detector_input,
                                            const ai::execution::AiExecutionServices& services) {
    // The worker's id serves as both responsibility and task. The operation id is the key the
    // question is later stored under, which ties the detector's request to that question.
    records::AiSkillRequest request;
    request.skill_id = "missing-information-detector";
    request.input = detector_input;
    request.responsibility_id = input.worker_id;
    request.recipe_version = 1;
    request.task_id = input.worker_id;
    request.run_id = input.worker_run_id;
    request.stage_id = "prepare-seller-message";
    request.operation_id = operation_id;
    // Works on the filled-in request, so it has to follow the assignments and come before the run.
    questions::prepare_missing_information_detector_request(request);
    records::AiSkillResult detected = TRY(ai::execution::run_ai_execution(connection, request, std::nullopt, services));
    // The steps after this read the output by key, so a list, a text or null ends here, before a
    // question is written.
    if (!detected.output.is_object())
        return fail("Tovik could not prepare a grounded clarification");
    return detected;
}

// What the question holds besides its answer: the draft and request it waits for, the
// missing fact and the detector's exchange that phrased it.
struct PhrasedQuestion {
    // The members refer to the caller's objects and copy nothing, so a PhrasedQuestion must not
    // outlive the call it is built for.
    const records::ComposeMessageDraftInput& input;
    std::string_view draft_id;
    std::string_view blocked_request_id;
    const SellerMessageMissingFact& missing;
    const std::string& operation_id;
    const json& detector_input;
    const records::AiSkillResult& detected;
};

// Whether the question blocks the worker, and the run it pauses: a revision blocks nothing
// unless it came from a run that can still be controlled.
struct QuestionHold {
    bool blocks_worker = false;
    std::optional<std::string> run_id;
    bool runs_have_status = false;  // an older store's runs have no status to pause
};

Result<QuestionHold> question_hold(store::Database& connection, const records::ComposeMessageDraftInput& input) {
    QuestionHold hold;
    // This value stands only when there is no source run: a first draft blocks the worker and a
    // revision does not. With a run, the branches below overwrite it.
    hold.blocks_worker = !input.revision_instruction.has_value();
    hold.runs_have_status = TRY(store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM pragma_table_info('worker_runs') WHERE name='status')"));
    if (!input.worker_run_id)
        return hold;
    // With no status to consult, the run is treated as live: even a revision blocks the worker,
    // and the question carries the run's id.
    if (!hold.runs_have_status) {
        hold.blocks_worker = true;
        hold.run_id = input.worker_run_id;
        return hold;
    }
    auto status = store::query_row(connection, "SELECT status FROM worker_runs WHERE id=?1 AND worker_id=?2",
                                   store::read_text_row, *input.worker_run_id, input.worker_id);
    // A store error, an unknown run and a run of another worker all give this sentence, because
    // the query asks for both ids and its own error is not passed on.
    if (!status || !*status)
        return fail("The source run does not belong to this task.");
    // The run's status decides alone here. A revision from a controllable run blocks the worker
    // and carries the run's id; a first draft from a run past control blocks nothing and leaves
    // run_id empty.
    hold.blocks_worker = records::is_controllable_run_status(**status);
    if (hold.blocks_worker)
        hold.run_id = input.worker_run_id;
    return hold;
}

Result<> insert_question(store::Database& connection, const PhrasedQuestion& phrased, const std::string& question_id,
                         const QuestionHold& hold, std::int64_t now) {
    const records::ComposeMessageDraftInput& input = phrased.input;
    const SellerMessageMissingFact& missing = phrased.missing;
    const json& output = phrased.detected.output;
    const json& scopes = tovik::json::member_or_null(output, "allowed_answer_scopes");
    // The fallback applies only when the key is absent; a value that is present, even null, is
    // stored as the detector gave it. The suggested choices below follow the same rule, with an
    // empty array as fallback.
    const json allowed_scopes = output.contains("allowed_answer_scopes") ? scopes : json::array({"use_this_time"});
    // Keeps what describes the interrupted message: its draft, blocked request, revision text and
    // the exchange with the detector. sourceRunId comes from the input, so the source run stays on
    // record even when hold.run_id is empty.
    const json context = {{"resumeKind", "message_draft"},
                          {"draftId", phrased.draft_id},
                          {"sourceRunId", tovik::json::text_or_null(input.worker_run_id)},
                          {"blockedRequestId", phrased.blocked_request_id},
                          {"revisionInstruction", tovik::json::text_or_null(input.revision_instruction)},
                          {"providerKind", tovik::json::text_or_null(input.provider_kind)},
                          {"fixtureId", tovik::json::text_or_null(input.fixture_id)},
                          {"detectorInput", phrased.detector_input},
                          {"detectorOutput", output}};
    const json provenance = {{"sourceType", "missing_information_detector"},
                             {"detectorRequestId", phrased.detected.request_id},
                             {"blockedRequestId", phrased.blocked_request_id}};
    const json& alternative = tovik::json::member_or_null(output, "safe_alternative");
    const json& can_continue = tovik::json::member_or_null(output, "can_continue_without_answer");
    const json& choices = tovik::json::member_or_null(output, "suggested_choices");
    // Seventeen parameters fill twenty columns, because the stage, the open status and the action
    // contract are written in the statement; the arguments must keep the numbered order. An absent
    // or null alternative becomes SQL NULL. Only a boolean true marks the question as one that can
    // be passed over; the text "true" stores false.
    return store::execute(
        connection,
        "INSERT INTO worker_information_requests (id,worker_id,worker_run_id,stage_id,question,context_json,status,"
        "operation_id,action_contract_id,detector_request_id,missing_fact_id,expected_answer_type,"
        "allowed_answer_scopes_json,suggested_choices_json,why_required,safe_alternative_json,"
        "can_continue_without_answer,provenance_json,created_at,blocks_worker) VALUES (?1,?2,?3,"
        "'prepare-seller-message',?4,?5,'open',?6,'prepare_message',?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)",
        question_id, input.worker_id, hold.run_id,
        string_or(output, "user_question", missing.question).get<std::string>(), tovik::json::to_text(context),
        phrased.operation_id, phrased.detected.request_id, missing.fact_id,
        string_or(output, "expected_answer_type", missing.expected_answer_type).get<std::string>(),
        tovik::json::to_text(allowed_scopes),
        tovik::json::to_text(output.contains("suggested_choices") ? choices : json::array()),
        string_or(output, "why_required", missing.why_required).get<std::string>(),
        alternative.is_null() ? std::nullopt : std::optional(tovik::json::to_text(alternative)),
        can_continue.is_boolean() && can_continue.get<bool>(), tovik::json::to_text(provenance), now,
        hold.blocks_worker);
}

// Marks the worker as needing attention and pauses the run that carries the question.
Result<> hold_for_question(store::Database& connection, const records::ComposeMessageDraftInput& input,
                           const QuestionHold& hold, std::int64_t now) {
    if (!hold.blocks_worker)
        return {};
    // The worker is marked even when no run can be paused, as for a first draft made outside a run
    // or a store whose runs have no status.
    TRY(run_records::mark_worker_needs_attention(connection, input.worker_id, now));
    if (hold.run_id && hold.runs_have_status)
        // A run that is already paused stays paused.
        TRY(run_records::pause_run(connection, *hold.run_id,
                                   {.from = {records::run_statuses::running},
                                    .clears = run_records::Clears::summary | run_records::Clears::end,
                                    .of_worker = input.worker_id}));
    return {};
}

// The activity event of the new question and the two events of the detector request's
// timeline.
Result<> note_question(store::Database& connection, const PhrasedQuestion& phrased, const std::string& question_id,
                       const QuestionHold& hold, std::int64_t now) {
    const records::ComposeMessageDraftInput& input = phrased.input;
    const json metadata = {{"clarificationId", question_id},
                           {"detectorRequestId", phrased.detected.request_id},
                           {"blockedRequestId", phrased.blocked_request_id},
                           {"draftId", phrased.draft_id}};
    // Names the run from the input rather than hold.run_id, so a question that blocks nothing
    // still appears under the run it came from.
    TRY(store::execute(connection,
                       "INSERT INTO activity_events (id,worker_id,worker_run_id,event_type,message,metadata_json,"
                       "created_at) VALUES (?1,?2,?3,'information_needed','Tovik needs one more thing before it can "
                       "continue.',?4,?5)",
                       ai::new_hashed_record_id("event", question_id), input.worker_id, input.worker_run_id,
                       tovik::json::to_text(metadata), now));
    // Both entries share the timestamp of the question row, and blocks_worker picks the wording of
    // the second.
    const json events = json::array(
        {{{"event", "Clarification created"},
          {"timestamp", now},
          {"clarificationId", question_id},
          {"draftId", phrased.draft_id},
          {"blockedRequestId", phrased.blocked_request_id}},
         {{"event", hold.blocks_worker ? "Task paused for an answer" : "Draft revision waiting for an answer"},
          {"timestamp", now},
          {"workerId", input.worker_id}}});
    return append_clarification_timeline(connection, phrased.detected.request_id, events);
}

// Stores the phrased question in one transaction, unless another caller stored one for
// this draft and fact first; answers the question's id.
Result<std::string> store_question(store::Database& connection, const PhrasedQuestion& phrased) {
    const records::ComposeMessageDraftInput& input = phrased.input;
    const std::string question_id = ai::new_hashed_record_id("clarification", phrased.operation_id);
    // An immediate transaction takes SQLite's write lock at the start, so no other writer can
    // insert between the lookup and the insert. A caller that comes second finds the first one's
    // question, returns its id and drops its own detector answer.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (auto found = TRY(find_open_message_clarification(connection, input.worker_id, phrased.operation_id,
                                                         phrased.missing.fact_id)))
        return *found;
    // Read under the write lock, so the run status that decides the hold cannot change before the
    // pause is written.
    const QuestionHold hold = TRY(question_hold(connection, input));
    const std::int64_t now = ai::ai_clock_now_ms();
    TRY(insert_question(connection, phrased, question_id, hold, now));
    TRY(hold_for_question(connection, input, hold, now));
    TRY(note_question(connection, phrased, question_id, hold, now));
    // A failure in one of the steps above returns before this line, so neither the question nor
    // the pause is committed without the other.
    TRY(transaction.commit());
    return question_id;
}

}  // namespace

Result<std::optional<std::string>> request_seller_message_clarification(
    store::Database& connection, const records::ComposeMessageDraftInput& input, std::string_view draft_id,
    std::string_view blocked_request_id, const json& signals, const ai::execution::AiExecutionServices& services) {
    using Answer = std::optional<std::string>;
    // Without a recognised missing fact the empty answer is a success, and no AI call is made.
    auto missing = find_seller_message_missing_fact(input, signals);
    if (!missing)
        return Answer{};
    // Keyed by draft and fact, so one draft can have a question for each fact it lacks: draft d1
    // without pickup_availability gives message-draft:d1:pickup_availability. A repeated attempt
    // builds the same text and so finds the stored question.
    const std::string operation_id = "message-draft:" + std::string(draft_id) + ":" + missing->fact_id;
    // Spares the AI call when a question exists already. Another caller may still store one while
    // the detector runs, which is why store_question looks again.
    if (auto found = TRY(find_open_message_clarification(connection, input.worker_id, operation_id, missing->fact_id)))
        return Answer(*found);
    const json alternatives = TRY(safe_alternatives(connection, input, draft_id, *missing));
    const json detector = detector_input_for(input, *missing, alternatives);
    const records::AiSkillResult detected = TRY(run_detector(connection, input, operation_id, detector, services));
    // The braces build a PhrasedQuestion by position, so their order must match its fields. It
    // refers to locals of this function, which live until the call has returned.
    return Answer(TRY(store_question(connection, {input, draft_id, blocked_request_id, *missing, operation_id, detector,
                                                  detected})));
}

}  // namespace tovik::grounding
