/*
 * Prepares tailored résumés and cover letters for saved job matches, one at a time or for a whole
 * run. A single preparation gathers the job, the bound profile and the approved career entries,
 * has the model write a document, and checks its grounding and its HTML before anything is
 * written. It then opens a write transaction, confirms that the evidence is still what the model
 * saw, and stores the document row, a new version and the queue links together. The run functions
 * list the results still without a document and call the single preparation for each.
 */
#include "jobs/tailored_preparation.h"

#include <set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "jobs/candidate_library.h"
#include "jobs/career_evidence.h"
#include "jobs/document_grounding.h"
#include "jobs/document_sources.h"
#include "jobs/grounded_documents.h"
#include "jobs/profiles/profile_facts.h"
#include "jobs/tailored_document_html.h"
#include "jobs/tailored_documents.h"
#include "json/writer.h"
#include "steps/default_step_settings.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"

namespace tovik::jobs {

namespace {

constexpr std::string_view k_resume_stopped = "AI r\u00e9sum\u00e9 tailoring stopped safely";
constexpr std::string_view k_letter_stopped = "AI cover-letter writing stopped safely";

// Joins the document's own prefix and the reason, as in "AI cover-letter writing stopped safely:
// <reason>".
std::string stopped(std::string_view prefix, std::string_view reason) {
    return std::string(prefix) + ": " + std::string(reason);
}

// Gives a JSON array of texts, the form in which the document readers take these columns back; no
// texts give an empty array, not null.
std::string json_texts(const std::vector<std::string>& texts) {
    return tovik::json::to_text(nlohmann::json(texts));
}

// The HTML passes only when it holds the root class and is at least 100 bytes long.
bool readable(std::string_view html, std::string_view root_class) {
    return html.find(root_class) != std::string_view::npos && html.size() >= 100;
}

Result<std::optional<std::string>> queue_text(store::Database& connection, std::string_view query,
                                              std::string_view worker_id, std::string_view result_id) {
    auto row = TRY(store::query_row(
        connection, query, [](const store::Row& row) { return row.optional_text(0); }, worker_id, result_id));
    // A missing queue row and a NULL column both come back as no value, so callers need a single
    // fallback for the two cases.
    return row ? *row : std::nullopt;
}

// Returns the first column of each row in query order. The query must use ?1 for the worker and ?2
// for the run.
Result<std::vector<std::string>> list_texts(store::Database& connection, std::string_view query,
                                            std::string_view worker_id, std::string_view run_id) {
    auto statement = TRY(connection.prepare(query));
    TRY(statement.bind_all(worker_id, run_id));
    return store::list_rows(statement, [](const store::Row& row) { return row.text(0); });
}

// The model's answer after the checks every document makes of it: a refusal, an
// incomplete status and a missing output each stop with the document's own sentence.
Result<nlohmann::json> completed_output(Result<nlohmann::json> result, std::string_view prefix) {
    if (!result)
        return fail(stopped(prefix, result.error()));
    if (auto reason = incomplete_reason(*result))
        return fail(stopped(prefix, *reason));
    // The order of the tests matters: looking up a member needs an object, and `[]` on a missing
    // key of a non-const object would insert a null. After this check callers can read `output`
    // directly.
    if (!result->is_object() || !result->contains("output") || (*result)["output"].is_null())
        return fail(std::string(prefix) + " because no grounded artifact was returned");
    return std::move(*result);
}

// Stops at the first failure and returns that error instead of the count. Documents prepared
// before it are already committed and stay. If the third of five fails, two are stored, and the
// fourth and fifth are not tried.
template <class Prepare>
Result<std::int64_t> prepare_each(const std::vector<std::string>& result_ids, Prepare&& prepare) {
    std::int64_t prepared = 0;
    for (const std::string& result_id : result_ids) {
        TRY(prepare(result_id));
        ++prepared;
    }
    return prepared;
}

}  // namespace

// The checks run from cheap to costly: job, job kind, profile, confirmed name and career entries
// are all settled before the model is asked. Nothing is written until the answer has passed the
// grounding and rendering checks, so a failure up to there leaves an earlier résumé as it was.
Result<records::TailoredResume> prepare_tailored_resume(std::string_view worker_id, std::string_view result_id,
                                                        ApprovalRequest approval,
                                                        const std::optional<std::string>& plan_step_id,
                                                        const ai::execution::AiExecutionServices& services) {
    store::Database connection = TRY(store::open_database());
    auto job = TRY(load_saved_job(connection, worker_id, result_id));
    if (!job)
        return fail("That saved job is no longer available");
    if (!job->is_job_match())
        return fail("Tailored r\u00e9sum\u00e9s can only be prepared for saved job matches");
    auto profile = TRY(load_bound_candidate_profile(connection, worker_id));
    if (!profile)
        return fail("Add a private candidate profile before preparing a tailored r\u00e9sum\u00e9");
    // Records what this preparation is based on; the same object is compared again inside the
    // transaction. The last two members, entries and evidence, are filled in below because the
    // evidence is built from the entries.
    CandidateEvidence seen{profile->id, TRY(profiles::require_confirmed_full_name(connection, profile->id)), {}, {}};
    seen.entries = TRY(load_candidate_career_entries(connection, profile->id));
    if (seen.entries.empty())
        return fail("Add approved work, education, projects, or credentials before preparing a tailored r\u00e9sum\u00e9");
    seen.evidence = build_career_evidence(seen.entries);
    // The queue's description counts only in these four statuses. With another status, no queue
    // row or a NULL description, the text saved with the job is used instead, and an empty text if
    // that is missing too.
    auto description = TRY(queue_text(connection,
                                      "SELECT full_description FROM job_application_queue WHERE worker_id=?1 AND "
                                      "result_id=?2 AND status IN ('detail_ready','resume_ready','application_ready',"
                                      "'submitted')",
                                      worker_id, result_id));
    const std::string job_text = job->job_text(description ? *description : job->content.value_or(""));
    auto existing = TRY(load_tailored_resume(connection, worker_id, result_id));
    // A new résumé starts with the default policy and an existing one keeps its own. A request to
    // ask first overrides both, while no request here relaxes a stored "ask_first".
    std::string policy = existing ? existing->approval_policy : steps::default_automatic_with_guardrails();
    if (approval == ApprovalRequest::ask_first)
        policy = "ask_first";

    GroundedJobDocumentRequest request{std::string(worker_id), job->worker_run_id, plan_step_id, job->title, job_text,
                                       seen.evidence, policy};
    // The model is called before the transaction begins, so the database is not kept locked
    // against other writers while the answer is awaited.
    nlohmann::json result = TRY(completed_output(tailor_grounded_resume(request, services), k_resume_stopped));
    // A copy, so `result` stays whole for the review and provenance steps that read it later.
    const nlohmann::json content = result["output"];
    // Raises the policy after the request was built, so the model call ran under the earlier one.
    // The raised policy is stored with the résumé, and the next preparation starts from
    // "ask_first" again.
    if (requires_human_review(result))
        policy = "ask_first";
    // The ids of the entries loaded above, used both by the grounding check and to decide whether
    // the résumé selects a real entry.
    std::set<std::string> approved_ids;
    for (const records::CandidateCareerEntry& entry : seen.entries)
        approved_ids.insert(entry.id);
    auto grounding = check_tailored_resume_grounding(content, seen.evidence, approved_ids);
    if (!grounding)
        return fail(stopped(k_resume_stopped, grounding.error()));

    // Ids and notes are collected independently, so their positions need not match: an item with a
    // reason but no id adds only a note. For ids e1 and x9, of which e1 is approved, both are
    // listed and `any_selected` is true.
    std::vector<std::string> selected_ids, notes;
    bool any_selected = false;
    if (content.contains("entries") && content["entries"].is_array()) {
        for (const nlohmann::json& item : content["entries"]) {
            if (!item.is_object())
                continue;
            if (auto id = item.find("entry_id"); id != item.end() && id->is_string()) {
                selected_ids.push_back(id->get<std::string>());
                // `any_selected` is tested first, so once it is true the set is not searched
                // again.
                any_selected = any_selected || approved_ids.contains(selected_ids.back());
            }
            if (auto note = item.find("relevance_reason"); note != item.end() && note->is_string())
                notes.push_back(note->get<std::string>());
        }
    }
    // The same entries that produced the evidence supply the facts in the HTML, so the text and
    // the facts rest on one reading of the library.
    const std::string html = render_resume_html(seen.full_name, job->title, content, seen.entries);
    // Length alone would not do: a name, a title and a summary can pass 100 bytes without any
    // career entry, so at least one approved selection is required as well.
    if (!readable(html, "tailored-resume-document") || !any_selected)
        return fail(std::string(k_resume_stopped) + " because the rendered file was not readable");
    const AiProvenance provenance = ai_provenance(result);

    // An immediate transaction takes SQLite's write lock at once. No other connection can then
    // change the rows between the checks below and the writes.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Other connections could write during the model call, so the evidence is confirmed again
    // here. Done before the transaction began, the check could be out of date by the time of the
    // insert.
    TRY(confirm_evidence_unchanged(connection, worker_id, seen));
    // One time is shared by the document row and its version, so the two carry the same stamp.
    const std::int64_t now = store::now_ms();
    // Read again because another preparation may have stored a résumé during the model call. Its
    // id must be reused: the upsert keeps the existing row's id, and the version and queue rows
    // below link to `resume_id`.
    auto current = TRY(load_tailored_resume(connection, worker_id, result_id));
    const std::string resume_id = current ? current->id : new_tailored_resume_id();
    // Any policy other than "ask_first" makes the résumé ready, including an unknown text kept
    // from an existing row.
    const std::string status = policy == "ask_first" ? "review_required" : "ready";
    // One row exists per worker, result and profile; preparing again updates it in place. The
    // row's id, `worker_run_id` and `created_at` are not in the update list, so they keep the
    // values of the first preparation. On a first insert ?13 fills both time columns.
    TRY(store::execute(
        connection,
        "INSERT INTO tailored_resumes(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,job_url,"
        "status,approval_policy,selected_entry_ids_json,selection_notes_json,rendered_html,created_at,updated_at)\n"
        "         VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?13)\n"
        "         ON CONFLICT(worker_id,result_id,candidate_profile_id) DO UPDATE SET job_title=excluded.job_title,"
        "job_url=excluded.job_url,status=excluded.status,approval_policy=excluded.approval_policy,"
        "selected_entry_ids_json=excluded.selected_entry_ids_json,selection_notes_json=excluded.selection_notes_json,"
        "rendered_html=excluded.rendered_html,updated_at=excluded.updated_at",
        resume_id, worker_id, job->worker_run_id, result_id, seen.profile_id, job->title, job->source_url, status,
        policy, json_texts(selected_ids), json_texts(notes), html, now));
    // Must run inside this transaction: the write lock keeps another preparation from taking the
    // same number. A résumé at version 2 gets 3.
    const std::int64_t version = TRY(next_resume_version_number(connection, resume_id));
    const std::string version_id = store::new_id("tailored-resume-version");
    // Earlier versions are left untouched; the new one keeps the model's JSON as well as the HTML.
    // The same HTML goes to the document row, so the two agree.
    TRY(store::execute(connection,
                       "INSERT INTO tailored_resume_versions(id,tailored_resume_id,version_number,origin,ai_request_id,"
                       "provider_id,model_id,resume_json,rendered_html,source_refs_json,validation_json,created_at) "
                       "VALUES(?1,?2,?3,'ai_grounded',?4,?5,?6,?7,?8,?9,?10,?11)",
                       version_id, resume_id, version, provenance.request_id, provenance.provider_id,
                       provenance.model_id, tovik::json::to_text(content), html, json_texts(grounding->source_refs),
                       tovik::json::to_text(grounding->validation), now));
    // Follows the insert, so the row points at a version that exists. The id is made once and used
    // in both statements.
    TRY(store::execute(connection, "UPDATE tailored_resumes SET current_version_id=?2 WHERE id=?1", resume_id,
                       version_id));
    // Moves the queue item on only from the two early statuses. An item already at
    // 'application_ready' or later keeps its status and résumé link, and finding no item to update
    // is not an error.
    TRY(store::execute(connection,
                       "UPDATE job_application_queue SET status='resume_ready',tailored_resume_id=?2,updated_at=?3 "
                       "WHERE worker_id=?1 AND result_id=?4 AND status IN ('detail_ready','resume_ready')",
                       worker_id, resume_id, store::now_ms(), result_id));
    TRY(transaction.commit());
    // Reads the result back through the normal reader, so the caller gets the same joined form as
    // any later load. The reader follows the current binding, so a profile switched right after
    // the commit gives the error below although the row was stored.
    auto stored = TRY(load_tailored_resume(connection, worker_id, result_id));
    if (!stored)
        return fail("The tailored r\u00e9sum\u00e9 could not be saved");
    return std::move(*stored);
}

// Follows the same path as the résumé: gather, ask, check, then write in one transaction. The
// letter has no selected entries to collect, and its link to the queue has rules of its own.
Result<records::TailoredCoverLetter> prepare_tailored_cover_letter(std::string_view worker_id,
                                                                   std::string_view result_id,
                                                                   ApprovalRequest approval,
                                                                   const std::optional<std::string>& plan_step_id,
                                                                   const ai::execution::AiExecutionServices& services) {
    store::Database connection = TRY(store::open_database());
    auto job = TRY(load_saved_job(connection, worker_id, result_id));
    if (!job)
        return fail("That saved job is no longer available");
    if (!job->is_job_match())
        return fail("Cover letters can only be prepared for saved job matches");
    auto profile = TRY(load_bound_candidate_profile(connection, worker_id));
    if (!profile)
        return fail("Add a private candidate profile before preparing a cover letter");
    CandidateEvidence seen{profile->id, {}, TRY(load_candidate_career_entries(connection, profile->id)), {}};
    // Missing career entries are reported before a missing confirmed name; for the résumé the name
    // comes first.
    if (seen.entries.empty())
        return fail("Add approved career experience before preparing a cover letter");
    seen.full_name = TRY(profiles::require_confirmed_full_name(connection, profile->id));
    // Taken from the queue because the letter addresses a company; no value is passed on both to
    // the model request and to the HTML, which then shows the title alone.
    const auto company = TRY(queue_text(
        connection, "SELECT company FROM job_application_queue WHERE worker_id=?1 AND result_id=?2", worker_id,
        result_id));
    // Unlike for the résumé, the queue status does not matter here: a stored description is used
    // whatever state the item is in.
    auto description = TRY(queue_text(
        connection, "SELECT full_description FROM job_application_queue WHERE worker_id=?1 AND result_id=?2", worker_id,
        result_id));
    const std::string job_text = job->job_text(description ? *description : job->content.value_or(""));
    seen.evidence = build_career_evidence(seen.entries);
    auto existing = TRY(load_tailored_cover_letter(connection, worker_id, result_id));
    // The request is looked at first, then the existing letter, then the default. So an existing
    // letter at "ask_first" stays there when the request does not ask for it.
    std::string policy = approval == ApprovalRequest::ask_first ? std::string("ask_first")
                         : existing                             ? existing->approval_policy
                                                                : steps::default_automatic_with_guardrails();

    GroundedJobDocumentRequest request{std::string(worker_id), job->worker_run_id, plan_step_id, job->title, job_text,
                                       seen.evidence, policy};
    nlohmann::json result =
        TRY(completed_output(write_grounded_cover_letter(request, seen.full_name, company, services), k_letter_stopped));
    const nlohmann::json content = result["output"];
    // Grounding is checked before rendering, so HTML is built only from content that passed.
    auto grounding = check_cover_letter_grounding(content, seen.evidence);
    if (!grounding)
        return fail(stopped(k_letter_stopped, grounding.error()));
    const std::string html = render_cover_letter_html(seen.full_name, job->title, company, content);
    if (!readable(html, "tailored-cover-letter-document"))
        return fail(std::string(k_letter_stopped) + " because the rendered letter was not readable");
    const AiProvenance provenance = ai_provenance(result);

    // From here to the commit the steps share one write transaction, so the letter, its version
    // and the queue links become visible together or not at all.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    TRY(confirm_evidence_unchanged(connection, worker_id, seen));
    const std::int64_t now = store::now_ms();
    // A letter stored during the model call is found here and its id reused, which keeps the
    // version rows attached to the surviving row.
    auto current = TRY(load_tailored_cover_letter(connection, worker_id, result_id));
    const std::string letter_id = current ? current->id : store::new_id("tailored-cover-letter");
    // A needed review changes only the status, not the stored policy. With
    // "automatic_with_guardrails" and a review required, the letter is saved as 'review_required',
    // and the next preparation starts from the automatic policy again.
    const std::string status =
        policy == "ask_first" || requires_human_review(result) ? "review_required" : "ready";
    // On conflict the company is refreshed along with the title and link, while the id, run and
    // creation time of the first letter remain.
    TRY(store::execute(
        connection,
        "INSERT INTO tailored_cover_letters(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,company,"
        "job_url,status,approval_policy,rendered_html,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,"
        "?12,?12) ON CONFLICT(worker_id,result_id,candidate_profile_id) DO UPDATE SET job_title=excluded.job_title,"
        "company=excluded.company,job_url=excluded.job_url,status=excluded.status,approval_policy=excluded."
        "approval_policy,rendered_html=excluded.rendered_html,updated_at=excluded.updated_at",
        letter_id, worker_id, job->worker_run_id, result_id, seen.profile_id, job->title, company, job->source_url,
        status, policy, html, now));
    // Read after the upsert and under the same write lock, so the number is still free when the
    // version is inserted.
    const std::int64_t version = TRY(next_cover_letter_version_number(connection, letter_id));
    const std::string version_id = store::new_id("tailored-cover-letter-version");
    TRY(store::execute(connection,
                       "INSERT INTO tailored_cover_letter_versions(id,tailored_cover_letter_id,version_number,origin,"
                       "ai_request_id,provider_id,model_id,letter_json,rendered_html,source_refs_json,validation_json,"
                       "created_at) VALUES(?1,?2,?3,'ai_grounded',?4,?5,?6,?7,?8,?9,?10,?11)",
                       version_id, letter_id, version, provenance.request_id, provenance.provider_id,
                       provenance.model_id, tovik::json::to_text(content), html, json_texts(grounding->source_refs),
                       tovik::json::to_text(grounding->validation), now));
    TRY(store::execute(connection, "UPDATE tailored_cover_letters SET current_version_id=?2 WHERE id=?1", letter_id,
                       version_id));
    // Runs before the commit and with the same `now`, so the queue never refers to a letter that
    // was not saved.
    TRY(attach_cover_letter_to_queue(connection, worker_id, result_id, seen.profile_id, letter_id, now));
    TRY(transaction.commit());
    auto stored = TRY(load_tailored_cover_letter(connection, worker_id, result_id));
    if (!stored)
        return fail("The tailored cover letter could not be saved");
    return std::move(*stored);
}

// Prepares a résumé for each job match of the run that is queued in an early status and has none
// for the bound profile. Since stored résumés are left out of the list, a repeated call goes on
// with those still lacking one. Returns how many were prepared by this call.
Result<std::int64_t> prepare_run_resumes(std::string_view worker_id, std::string_view run_id, ApprovalRequest approval,
                                         const std::optional<std::string>& plan_step_id,
                                         const ai::execution::AiExecutionServices& services) {
    // Pairs of result id and metadata text; the metadata is needed afterwards to pick out the job
    // matches.
    std::vector<std::pair<std::string, std::string>> results;
    {
        // The inner scope ends this connection before the preparations start, as each of them
        // opens its own.
        store::Database connection = TRY(store::open_database());
        // EXISTS tests the queue without joining it, so a result is listed once however many queue
        // rows it has. The order by creation time, with the id to break ties, makes the sequence
        // repeatable.
        auto statement = TRY(connection.prepare(
            "SELECT result.id,result.metadata_json FROM worker_results result WHERE result.worker_id=?1 AND "
            "result.worker_run_id=?2 AND EXISTS(SELECT 1 FROM job_application_queue queue WHERE "
            "queue.result_id=result.id AND queue.status IN ('detail_ready','resume_ready')) AND NOT EXISTS(SELECT 1 "
            "FROM tailored_resumes resume WHERE resume.worker_id=result.worker_id AND resume.result_id=result.id AND "
            "resume.candidate_profile_id=(SELECT candidate_profile_id FROM worker_candidate_profiles WHERE "
            "worker_id=result.worker_id)) ORDER BY result.created_at,result.id"));
        TRY(statement.bind_all(worker_id, run_id));
        // The lambda names its return type because it returns either an error, through TRY, or a
        // pair. NULL metadata becomes an empty text rather than failing the list.
        results = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
            return std::pair{TRY(row.text(0)), TRY(row.optional_text(1)).value_or("")};
        }));
    }
    // Results of another kind, or with unreadable metadata, are left out without a word.
    const std::vector<std::string> result_ids = items::job_match_result_ids(results);
    return prepare_each(result_ids, [&](const std::string& result_id) -> Result<> {
        TRY(prepare_tailored_resume(worker_id, result_id, approval, plan_step_id, services));
        return {};
    });
}

// The letter counterpart of `prepare_run_resumes`, but in queue order rather than by creation
// time. It does not filter by kind first: a result that is not a job match makes
// `prepare_tailored_cover_letter` fail, which ends the run.
Result<std::int64_t> prepare_run_cover_letters(std::string_view worker_id, std::string_view run_id,
                                               ApprovalRequest approval, const std::optional<std::string>& plan_step_id,
                                               const ai::execution::AiExecutionServices& services) {
    std::vector<std::string> result_ids;
    {
        store::Database connection = TRY(store::open_database());
        result_ids = TRY(list_texts(
            connection,
            "SELECT result.id FROM worker_results result JOIN job_application_queue queue ON queue.result_id=result.id "
            "WHERE result.worker_id=?1 AND result.worker_run_id=?2 AND queue.status IN ('detail_ready','resume_ready') "
            "AND NOT EXISTS(SELECT 1 FROM tailored_cover_letters letter WHERE letter.worker_id=result.worker_id AND "
            "letter.result_id=result.id AND letter.candidate_profile_id=(SELECT candidate_profile_id FROM "
            "worker_candidate_profiles WHERE worker_id=result.worker_id)) ORDER BY queue.position,result.id",
            worker_id, run_id));
    }
    // The prepared letter itself is dropped; only success or failure matters for the count.
    return prepare_each(result_ids, [&](const std::string& result_id) -> Result<> {
        TRY(prepare_tailored_cover_letter(worker_id, result_id, approval, plan_step_id, services));
        return {};
    });
}

// Links a letter to the queue item first and then to its attempts. The order is needed, because
// the second update picks attempts through the link the first one has just set. Both updates
// belong in the caller's transaction, so an item and its attempt do not disagree about the letter.
Result<> attach_cover_letter_to_queue(store::Database& connection, std::string_view worker_id,
                                      std::string_view result_id, std::string_view candidate_profile_id,
                                      std::string_view letter_id, std::int64_t now) {
    // An item that was submitted or skipped keeps what it had. One without attempts takes the
    // letter freely; one with attempts takes it only if some attempt used the item's current
    // résumé and this profile. If either résumé id is NULL, the comparison does not hold and that
    // attempt does not count.
    TRY(store::execute(
        connection,
        "UPDATE job_application_queue AS q SET tailored_cover_letter_id=?4,updated_at=?5 "
        "WHERE q.worker_id=?1 AND q.result_id=?2 AND q.status NOT IN ('submitted','skipped') "
        "AND (NOT EXISTS(SELECT 1 FROM job_application_attempts a WHERE a.queue_item_id=q.id) "
        "OR EXISTS(SELECT 1 FROM job_application_attempts a WHERE a.queue_item_id=q.id "
        "AND a.tailored_resume_id=q.tailored_resume_id "
        "AND json_extract(a.approved_profile_snapshot_json,'$.candidateProfileId')=?3))",
        worker_id, result_id, candidate_profile_id, letter_id, now));
    // Reaches an attempt only if its run, résumé and profile agree with the queue item and the
    // item now carries this letter. An item at 'resume_ready' can therefore get the letter above
    // while its attempts stay unchanged here. Matching no attempt is still success.
    return store::execute(
        connection,
        "UPDATE job_application_attempts AS a SET tailored_cover_letter_id=?4,updated_at=?5 "
        "WHERE json_extract(a.approved_profile_snapshot_json,'$.candidateProfileId')=?3 "
        "AND EXISTS(SELECT 1 FROM job_application_queue q WHERE q.id=a.queue_item_id AND q.worker_id=?1 "
        "AND q.result_id=?2 AND q.worker_run_id=a.worker_run_id AND q.tailored_resume_id=a.tailored_resume_id "
        "AND q.tailored_cover_letter_id=?4 AND q.status IN ('application_ready','applying','needs_information'))",
        worker_id, result_id, candidate_profile_id, letter_id, now);
}

}  // namespace tovik::jobs
