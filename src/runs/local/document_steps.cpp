/*
 * Turns one admitted document step into the JSON to store, or into the sentence it fails with;
 * storing is left to the caller. document_step_output first settles the two special types,
 * submission and seller messages, then finds the step's row in a table of texts and count keys.
 * Full runs branch off to the jobs or seller-message code, and a test ends at the preview built
 * from the row. The order matters, because refusals and setup checks that also apply to tests must
 * come before the preview.
 */
#include "runs/local/document_steps.h"

#include <array>
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "grounding/drafting_services.h"
#include "jobs/application_attempts.h"
#include "jobs/tailored_preparation.h"
#include "records/workers/step_type.h"
#include "runs/locations/execution_modes.h"
#include "runs/local/seller_message_step.h"
#include "store/sqlite/query.h"
#include "workers/readiness/drafting_setup.h"

namespace tovik::runs {

namespace {

// Submission is listed here but has no row in k_document_steps, since it is refused before the
// table is searched. A new type needs an entry here and, unless it returns early, a row there.
constexpr std::array<records::StepType, 5> k_document_step_types = {
    records::step_types::prepare_tailored_resumes, records::step_types::prepare_tailored_cover_letters,
    records::step_types::prepare_job_applications, records::step_types::submit_job_applications,
    records::step_types::prepare_marketplace_messages};

constexpr std::string_view k_submission_off =
    "Automatic submission is still off for this website. Tovik prepared each grounded application, but the "
    "site-specific form and success-confirmation contract must be validated before this node can be enabled.";

// The fixed texts of one step type. `count_key` names the output field that holds the number made,
// so a preview and a full run report under the same key, with 0 in the preview.
struct DocumentStep {
    std::string_view type;
    std::string_view count_key;
    std::string_view preview;
    std::string_view stopped;  // the sentence a refusal of the full run's operation starts with
    std::string_view missing;  // why this build's full run refuses; empty for the steps it runs
};

constexpr std::array<DocumentStep, 4> k_document_steps = {{
    {records::step_types::prepare_tailored_resumes.id(), "resumesCreated",
     "A full run creates one AI-tailored résumé for every new saved job, using only confirmed career evidence.",
     "Tailored résumé creation stopped safely: ", ""},
    {records::step_types::prepare_tailored_cover_letters.id(), "coverLettersCreated",
     "A full run writes one job-specific cover letter from confirmed career evidence for every new saved job.",
     "Cover-letter writing stopped safely: ", ""},
    {records::step_types::prepare_job_applications.id(), "applicationsPrepared",
     "A full run pairs each complete posting with its grounded résumé and only confirmed candidate information.",
     "Application preparation stopped safely: ", ""},
    {records::step_types::prepare_marketplace_messages.id(), "draftsCreated",
     "A full run will prepare grounded seller messages from newly saved listings and keep them review-only.",
     "Seller message preparation failed: ", "Seller messages cannot be drafted in this build yet."},
}};

// A run id without a row becomes a failure here, so callers can use the worker id without testing
// it.
Result<std::string> run_worker_id(store::Database& connection, std::string_view run_id) {
    auto worker_id = TRY(store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        run_id));
    if (!worker_id)
        return fail("Query returned no rows");
    return std::move(*worker_id);
}

// Prepares the attempts of the run's ready queue items together, on a connection and in a
// transaction of their own, so a refusal halfway leaves no attempt without its queue
// status and batch.
Result<int64_t> prepare_run_applications(store::Database& connection, std::string_view run_id,
                                         const nlohmann::json& settings) {
    std::string worker_id = TRY(run_worker_id(connection, run_id));
    // A missing or non-text policy falls back to "ask_first", the choice that asks. Any other text
    // is passed on as it stands and is not checked here.
    auto policy = settings.find("submissionPolicy");
    std::string submission_policy =
        policy != settings.end() && policy->is_string() ? policy->get<std::string>() : std::string("ask_first");
    return jobs::create_job_application_attempt_tx(worker_id, run_id, submission_policy);
}

// The run's worker, once its seller-message setup holds.
Result<std::string> check_seller_setup(store::Database& connection, std::string_view run_id, const AdmittedStep& step) {
    std::string worker_id = TRY(run_worker_id(connection, run_id));
    // A value from the check is the reason for refusing, and an empty one means the setup holds.
    if (auto refused = workers::check_seller_message_setup(connection, worker_id, step.worker_step_id, run_id))
        return fail(*refused);
    return worker_id;
}

// The résumé and cover-letter steps of a full run: one grounded document for every saved
// job of the run still waiting for one. Only the exact setting "ask_first" asks first.
Result<nlohmann::json> tailored_document_output(std::string_view worker_id, std::string_view run_id,
                                                const AdmittedStep& step, const nlohmann::json& settings,
                                                const DocumentStep& document) {
    // The default differs from that of submissionPolicy: here a missing, misspelt or non-text
    // value keeps the existing policy, and does not turn asking on.
    auto policy = settings.find("approvalPolicy");
    const jobs::ApprovalRequest approval = policy != settings.end() && policy->is_string() && *policy == "ask_first"
                                               ? jobs::ApprovalRequest::ask_first
                                               : jobs::ApprovalRequest::keep_policy;
    // Without installed services the documents would be drafted with none of the step's AI
    // settings, spending limits or grounding checks, so the step is refused instead.
    auto installed = grounding::drafting_services();
    if (!installed)
        return fail(std::string(document.stopped) + std::string(grounding::k_drafting_not_set_up));
    const ai::execution::AiExecutionServices& services = *installed;
    // The caller lets only the two tailored types in, so false means cover letters and needs no
    // test of its own.
    const bool resumes = step.step_type == records::step_types::prepare_tailored_resumes;
    auto prepared = resumes ? jobs::prepare_run_resumes(worker_id, run_id, approval, step.worker_step_id, services)
                            : jobs::prepare_run_cover_letters(worker_id, run_id, approval, step.worker_step_id,
                                                              services);
    if (!prepared)
        return fail(std::string(document.stopped) + prepared.error());
    // The count picks the wording: 0 has a sentence of its own, 1 gives "Created 1 grounded cover
    // letter." and 3 gives "Created 3 grounded cover letters."
    const std::int64_t n = *prepared;
    const std::string plural = n == 1 ? "" : "s";
    std::string message = resumes ? (n == 0 ? "No new jobs needed a tailored r\u00e9sum\u00e9."
                                            : "Created " + std::to_string(n) + " grounded tailored r\u00e9sum\u00e9" +
                                                  plural + ".")
                                  : (n == 0 ? "No new jobs needed a cover letter."
                                            : "Created " + std::to_string(n) + " grounded cover letter" + plural + ".");
    return nlohmann::json{{document.count_key, n},
                          {"automatic", true},
                          {"guardrails", "confirmed career evidence only"},
                          {"message", std::move(message)}};
}

}  // namespace

// The span views a constant of static lifetime, so callers may keep it.
std::span<const records::StepType> document_step_types() {
    return k_document_step_types;
}

Result<nlohmann::json> document_step_output(store::Database& connection, std::string_view run_id,
                                            const AdmittedStep& step, const nlohmann::json& settings) {
    // This comes before any look at the execution mode, so a test is refused as well and gets no
    // preview. Further down the type would find no row and fail with a misleading sentence.
    if (step.step_type == records::step_types::submit_job_applications)
        return fail(std::string(k_submission_off));
    // The setup is checked in a test too, so a test reveals a broken setup instead of showing a
    // preview. Only a full run returns here; a test goes on to the table for its preview text.
    if (step.step_type == records::step_types::prepare_marketplace_messages) {
        std::string worker_id = TRY(check_seller_setup(connection, run_id, step));
        if (!is_isolated_test_mode(step.execution_mode))
            return seller_message_step_output(worker_id, run_id, step.worker_step_id);
    }
    // Compares the step type with the `type` field of each row. A type without a row is refused,
    // so `found` can be dereferenced from here on.
    auto found = std::ranges::find(k_document_steps, step.step_type, &DocumentStep::type);
    if (found == k_document_steps.end())
        return fail("This step is not a document step.");
    // A full run stores just the count, such as {"applicationsPrepared": 4}, without a message. A
    // failure gets the row's opening words in front of its reason.
    if (!is_isolated_test_mode(step.execution_mode) && step.step_type == records::step_types::prepare_job_applications) {
        auto prepared = prepare_run_applications(connection, run_id, settings);
        if (!prepared)
            return fail(std::string(found->stopped) + prepared.error());
        return nlohmann::json{{found->count_key, *prepared}};
    }
    const bool tailored = step.step_type == records::step_types::prepare_tailored_resumes ||
                          step.step_type == records::step_types::prepare_tailored_cover_letters;
    // The worker id is read first, and a failure of that read leaves without the row's opening
    // words, unlike the failures inside the call.
    if (tailored && !is_isolated_test_mode(step.execution_mode))
        return tailored_document_output(TRY(run_worker_id(connection, run_id)), run_id, step, settings, *found);
    // Keeps the preview for tests: a full run of a table row that has no branch above stops here,
    // and cannot store a count of 0 as if it were its result.
    if (!is_isolated_test_mode(step.execution_mode))
        return fail(std::string(found->stopped) + std::string(found->missing));
    // For the résumé step this gives previewOnly true, resumesCreated 0 and the row's preview
    // sentence.
    return nlohmann::json{{"previewOnly", true}, {found->count_key, 0}, {"message", found->preview}};
}

}  // namespace tovik::runs
