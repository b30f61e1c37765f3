#include "runs/local/document_steps.h"

#include <array>
#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "jobs/application_attempts.h"
#include "json/parse.h"
#include "records/workers/step_type.h"
#include "runs/locations/execution_modes.h"
#include "runs/local/seller_message_step.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "workers/readiness/drafting_setup.h"

namespace tovik::runs {

namespace {

constexpr std::array<records::StepType, 5> k_document_step_types = {
    records::step_types::prepare_tailored_resumes, records::step_types::prepare_tailored_cover_letters,
    records::step_types::prepare_job_applications, records::step_types::submit_job_applications,
    records::step_types::prepare_marketplace_messages};

constexpr std::string_view k_submission_off =
    "Automatic submission is still off for this website. Tovik prepared each grounded application, but the "
    "site-specific form and success-confirmation contract must be validated before this node can be enabled.";

struct DocumentStep {
    std::string_view type;
    std::string_view count_key;
    std::string_view preview;
    std::string_view stopped;  // the sentence a refusal of the full run's operation starts with
    std::string_view missing;  // why this build's full run refuses
};

constexpr std::array<DocumentStep, 4> k_document_steps = {{
    {records::step_types::prepare_tailored_resumes.id(), "resumesCreated",
     "A full run creates one AI-tailored résumé for every new saved job, using only confirmed career evidence.",
     "Tailored résumé creation stopped safely: ", "Tailored résumés cannot be written in this build yet."},
    {records::step_types::prepare_tailored_cover_letters.id(), "coverLettersCreated",
     "A full run writes one job-specific cover letter from confirmed career evidence for every new saved job.",
     "Cover-letter writing stopped safely: ", "Cover letters cannot be written in this build yet."},
    {records::step_types::prepare_job_applications.id(), "applicationsPrepared",
     "A full run pairs each complete posting with its grounded résumé and only confirmed candidate information.",
     "Application preparation stopped safely: ", "Applications cannot be prepared in this build yet."},
    {records::step_types::prepare_marketplace_messages.id(), "draftsCreated",
     "A full run will prepare grounded seller messages from newly saved listings and keep them review-only.",
     "Seller message preparation failed: ", "Seller messages cannot be drafted in this build yet."},
}};

Result<std::string> run_worker(store::Database& connection, std::string_view run_id) {
    auto worker_id = TRY(store::query_row(
        connection, "SELECT worker_id FROM worker_runs WHERE id=?1", [](const store::Row& row) { return row.text(0); },
        run_id));
    if (!worker_id)
        return fail("Query returned no rows");
    return std::move(*worker_id);
}

// The run's worker, once its seller-message setup holds.
Result<std::string> check_seller_setup(store::Database& connection, std::string_view run_id, const AdmittedStep& step) {
    std::string worker_id = TRY(run_worker(connection, run_id));
    if (auto refused = workers::check_seller_message_setup(connection, worker_id, step.worker_step_id, run_id))
        return fail(*refused);
    return worker_id;
}

// Prepares the attempts of the run's ready queue items in one immediate transaction, so a
// refusal halfway leaves no attempt without its queue status and batch.
Result<int64_t> prepare_run_applications(store::Database& connection, std::string_view run_id,
                                         const AdmittedStep& step) {
    std::string worker_id = TRY(run_worker(connection, run_id));
    nlohmann::json settings = json::parse_json_or_empty_object(step.settings);
    auto policy = settings.find("submissionPolicy");
    std::string submission_policy =
        policy != settings.end() && policy->is_string() ? policy->get<std::string>() : std::string("ask_first");
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    int64_t prepared =
        TRY(jobs::create_job_application_attempt(connection, worker_id, run_id, submission_policy, std::nullopt));
    TRY(transaction.commit());
    return prepared;
}

}  // namespace

bool is_document_step_type(std::string_view step_type) {
    return std::ranges::find(k_document_step_types, step_type, &records::StepType::id) != k_document_step_types.end();
}

Result<nlohmann::json> document_step_output(store::Database& connection, std::string_view run_id,
                                            const AdmittedStep& step) {
    if (step.step_type == records::step_types::submit_job_applications)
        return fail(std::string(k_submission_off));
    if (step.step_type == records::step_types::prepare_marketplace_messages) {
        std::string worker_id = TRY(check_seller_setup(connection, run_id, step));
        if (!is_isolated_test_mode(step.execution_mode))
            return seller_message_step_output(worker_id, run_id, step.worker_step_id);
    }
    auto found = std::ranges::find(k_document_steps, step.step_type, &DocumentStep::type);
    if (found == k_document_steps.end())
        return fail("This step is not a document step.");
    if (!is_isolated_test_mode(step.execution_mode) && step.step_type == records::step_types::prepare_job_applications) {
        auto prepared = prepare_run_applications(connection, run_id, step);
        if (!prepared)
            return fail(std::string(found->stopped) + prepared.error());
        return nlohmann::json{{found->count_key, *prepared}};
    }
    if (!is_isolated_test_mode(step.execution_mode))
        return fail(std::string(found->stopped) + std::string(found->missing));
    return nlohmann::json{{"previewOnly", true}, {found->count_key, 0}, {"message", found->preview}};
}

}  // namespace tovik::runs
