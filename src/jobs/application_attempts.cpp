/*
 * Turns queue items with a finished résumé into application attempts. The bound profile gives the
 * approved facts, which are checked and written to one JSON snapshot; the candidate query then
 * picks the items, and each gets an attempt carrying that same snapshot and timestamp. The insert
 * decides what follows: only an item whose attempt was really added changes status and is counted.
 * The batch is refreshed last, since it is built from the attempts. One entry point works inside
 * the caller's transaction and the other supplies its own.
 */
#include "jobs/application_attempts.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/application_batches.h"
#include "jobs/candidate_library.h"
#include "json/writer.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::jobs {

namespace {

// One row of k_candidates_query, with the fields in the order of its columns. The strings are
// owned copies, so they stay valid after the statement moves on.
struct AttemptCandidate {
    std::string queue_item_id;
    std::string resume_id;
    std::optional<std::string> cover_letter_id;
    std::string connector_mode;
    std::string connector_id;
};

// Facts come in the profile's fact order, so a later fact of a type replaces an earlier
// one: the value that sorts last without regard to case wins.
nlohmann::json facts_by_type(const std::vector<records::CandidateProfileFact>& facts) {
    // Starting from an object makes a profile without facts come out as {} rather than null. With
    // the skills "c++" and "Rust" the snapshot keeps "Rust", because it sorts after "c++".
    nlohmann::json by_type = nlohmann::json::object();
    for (const records::CandidateProfileFact& fact : facts)
        by_type[fact.fact_type] = fact.value;
    return by_type;
}

// Tests for the key and does not look at the value. The order of the two types in the loop fixes
// the wording, so when both are missing the name comes before the email.
std::optional<std::string> missing_facts_sentence(const nlohmann::json& snapshot_facts) {
    std::string missing;
    for (std::string_view type : {"full_name", "email"}) {
        if (snapshot_facts.contains(type))
            continue;
        if (!missing.empty())
            missing += " and ";
        missing += type == "full_name" ? "full name" : "email";
    }
    if (missing.empty())
        return std::nullopt;
    return "Add your confirmed " + missing + " before Tovik prepares application forms";
}

// ?1 worker, ?2 run, ?3 bound profile, ?4 result or NULL for the whole run.
constexpr std::string_view k_candidates_query =
    "SELECT q.id,q.tailored_resume_id,q.tailored_cover_letter_id,q.connector_mode,q.connector_id "
    "FROM job_application_queue q JOIN tailored_resumes r ON r.id=q.tailored_resume_id "
    "AND r.worker_id=q.worker_id AND r.result_id=q.result_id AND r.candidate_profile_id=?3 "
    "AND r.status IN ('ready','approved') "
    "WHERE q.worker_id=?1 AND q.worker_run_id=?2 AND q.status='resume_ready' AND (?4 IS NULL OR q.result_id=?4) "
    "AND (q.tailored_cover_letter_id IS NULL OR EXISTS(SELECT 1 FROM tailored_cover_letters c "
    "WHERE c.id=q.tailored_cover_letter_id AND c.worker_id=q.worker_id AND c.result_id=q.result_id "
    "AND c.candidate_profile_id=?3 AND c.status IN ('ready','approved'))) "
    "AND (?4 IS NOT NULL OR q.tailored_cover_letter_id IS NOT NULL OR NOT EXISTS(SELECT 1 FROM worker_step_runs s "
    "WHERE s.worker_run_id=q.worker_run_id AND s.step_type_snapshot='prepare_tailored_cover_letters' "
    "AND s.status IN ('running','completed'))) "
    "ORDER BY q.position,q.id";

// An absent result_id becomes NULL in ?4, which turns off the result filter and turns on the wait
// for cover letters. Say the cover-letter step has completed, job A has a ready letter and job B
// has none: a call for the whole run returns A only, while a call naming B's result returns B.
Result<std::vector<AttemptCandidate>> load_candidates(store::Database& connection, std::string_view worker_id,
                                                      std::string_view run_id, std::string_view profile_id,
                                                      std::optional<std::string_view> result_id) {
    auto statement = TRY(connection.prepare(k_candidates_query));
    TRY(statement.bind_all(worker_id, run_id, profile_id, result_id));
    return store::list_rows(statement, [](const store::Row& row) -> Result<AttemptCandidate> {
        return AttemptCandidate{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2)), TRY(row.text(3)),
                                TRY(row.text(4))};
    });
}

// Every mode other than the two named here, unknown text included, gives "ready_to_fill".
std::string_view first_status(std::string_view connector_mode) {
    if (connector_mode == "assisted_only")
        return "ready_for_assisted_apply";
    if (connector_mode == "manual_handoff")
        return "ready_for_manual_handoff";
    return "ready_to_fill";
}

}  // namespace

Result<int64_t> create_job_application_attempt(store::Database& connection, std::string_view worker_id,
                                               std::string_view run_id, std::string_view submission_policy,
                                               std::optional<std::string_view> result_id) {
    // The profile and its facts are checked before the first write, so a refusal for either reason
    // has changed nothing.
    auto profile = TRY(load_bound_candidate_profile(connection, worker_id));
    if (!profile)
        return fail("Add your private candidate information before preparing applications");
    auto facts = TRY(load_candidate_profile_facts(connection, profile->id));
    nlohmann::json by_type = facts_by_type(facts);
    if (auto missing = missing_facts_sentence(by_type))
        return fail(std::move(*missing));
    // The writer puts object members in byte order of their names, without spaces.
    const std::string snapshot =
        tovik::json::to_text(nlohmann::json{{"candidateProfileId", profile->id}, {"facts", std::move(by_type)}});

    // The whole list is read before the loop starts, because the loop changes the very status that
    // the query selects on.
    auto candidates = TRY(load_candidates(connection, worker_id, run_id, profile->id, result_id));
    const int64_t now = store::now_ms();
    // A uniqueness conflict makes the insert add no row instead of failing, so an item that cannot
    // take another attempt does not stop the rest.
    auto insert = TRY(connection.prepare(
        "INSERT INTO job_application_attempts (id,queue_item_id,worker_run_id,tailored_resume_id,"
        "tailored_cover_letter_id,status,approved_profile_snapshot_json,submission_policy,connector_id,"
        "connector_mode,created_at,updated_at) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?11) "
        "ON CONFLICT DO NOTHING"));
    auto mark_ready = TRY(connection.prepare(
        "UPDATE job_application_queue SET status='application_ready',updated_at=?2 WHERE id=?1"));
    int64_t created = 0;
    for (const AttemptCandidate& candidate : candidates) {
        // SQLite rejects new bindings on a statement that has been stepped and not reset. All
        // eleven parameters are then bound again, so an item without a cover letter does not
        // inherit the one before it.
        insert.reset();
        TRY(insert.bind_all(store::new_id("job-application-attempt"), candidate.queue_item_id, run_id,
                            candidate.resume_id, candidate.cover_letter_id, first_status(candidate.connector_mode),
                            snapshot, submission_policy, candidate.connector_id, candidate.connector_mode, now));
        TRY(insert.run());
        // This must directly follow the insert, since changes() reports on the latest write. A
        // skipped item keeps its queue status: with 3 candidates and 1 conflict the answer is 2.
        if (connection.changes() == 0)
            continue;
        mark_ready.reset();
        TRY(mark_ready.bind_all(candidate.queue_item_id, now));
        TRY(mark_ready.run());
        ++created;
    }
    // Runs even when nothing was created, so attempts left by earlier calls still get their batch
    // items.
    TRY(ensure_job_application_batch(connection, worker_id, run_id));
    return created;
}

Result<int64_t> create_job_application_attempt_tx(std::string_view worker_id, std::string_view run_id,
                                                  std::string_view submission_policy) {
    store::Database connection = TRY(store::open_database());
    // An immediate transaction takes the write lock before the first read, so no other connection
    // can change the queue between choosing the candidates and updating them.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const int64_t prepared =
        TRY(create_job_application_attempt(connection, worker_id, run_id, submission_policy, std::nullopt));
    TRY(transaction.commit());
    return prepared;
}

}  // namespace tovik::jobs
