/*
 * Builds an AI skill request for a tailored resume or a cover letter and runs it through the
 * execution coordinator. Each document has a constant with its ids and its refusal text; its
 * builder adds the input and posting fields that are its own, and one common function fills in the
 * rest. The two running functions refuse an empty evidence list first, then read the clock, build
 * the request and pass it to a runner that opens the database connection. Failures come back as
 * results, not as a partly filled JSON value.
 */
#include "jobs/grounded_documents.h"

#include "ai/ai_policy.h"
#include "ai/record_ids.h"
#include "grounding/grounding_context.h"
#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::jobs {

namespace {

using nlohmann::json;

// What tells the two documents apart; everything else is one recipe.
struct DocumentKind {
    // The views point at string literals in the two constants below, so they stay valid for the
    // whole run of the program.
    std::string_view skill_id;
    std::string_view default_stage_id;
    std::string_view operation_prefix;
    std::string_view no_evidence_message;
};

constexpr DocumentKind k_resume{"grounded-resume-tailor", "tailored-resume", "resume_tailoring",
                                "Confirmed career evidence is required before tailoring a resume"};
constexpr DocumentKind k_cover_letter{"grounded-cover-letter-writer", "tailored-cover-letter", "cover_letter",
                                      "Confirmed career evidence is required before writing a cover letter"};

// The saved job posting as the document's current stage input. It was read from a job
// board, so it is neither user-confirmed nor approved for reuse.
records::AiContextItem job_posting_item(const GroundedJobDocumentRequest& request, json value, std::int64_t now_ms) {
    // The posting goes in under the key style its builder chose, and the run id appears twice: run
    // "r1" gives the item id "job:r1" and the source id "r1".
    records::AiContextItem item;
    item.id = "job:" + request.run_id;
    item.category = "current_stage_inputs";
    item.value = std::move(value);
    item.provenance = {.source_type = "saved_job_posting",
                       .source_id = request.run_id,
                       .entered_by_user = false,
                       .imported = true,
                       .ai_generated = false,
                       .user_confirmed = false,
                       .approved_for_automatic_reuse = false,
                       .timestamp = now_ms,
                       .version = "1"};
    return item;
}

records::AiSkillRequest document_request(const DocumentKind& kind, const GroundedJobDocumentRequest& request,
                                         json input, json posting, std::int64_t now_ms) {
    records::AiSkillRequest ai_request;
    ai_request.skill_id = kind.skill_id;
    // The posting must be pushed before the loop, because the order of the context is the order of
    // these pushes.
    ai_request.context.push_back(job_posting_item(request, std::move(posting), now_ms));
    // Evidence without a text id stays in the skill input but cannot be cited, so it gets
    // no context entry of its own.
    for (const json& evidence : request.career_evidence)
        if (auto item = grounding::candidate_profile_context_item(now_ms, evidence))
            ai_request.context.push_back(std::move(*item));
    // These four keys are written after the caller's input arrives, so they would replace entries
    // of the same name in it. The evidence list is copied whole, including values the loop above
    // passed over.
    input["job_title"] = request.job_title;
    input["job_description"] = request.job_description;
    input["career_evidence"] = json(request.career_evidence);
    input["approval_policy"] = request.approval_policy;
    ai_request.input = std::move(input);
    ai_request.policy = ai::default_system_ai_policy();
    // The default policy has to be assigned first: it replaces the whole policy object and would
    // undo these two settings.
    ai_request.policy.automatic_execution = "grounded_artifact";
    ai_request.policy.human_review_required = request.approval_policy == "ask_first";
    ai_request.responsibility_id = request.worker_id;
    ai_request.recipe_version = 1;
    ai_request.task_id = request.worker_id;
    ai_request.run_id = request.run_id;
    // The document's own stage applies when no stage was given at all; a stage id that is present
    // but empty is kept as it is.
    ai_request.stage_id = request.stage_id.value_or(std::string(kind.default_stage_id));
    // Worker "w1" and run "r1" give the text "w1:r1" here for both documents, so the prefix is
    // what differs between a resume and a cover letter of the same run.
    ai_request.operation_id = ai::new_hashed_record_id(kind.operation_prefix, request.worker_id + ":" + request.run_id);
    return ai_request;
}

Result<json> run_document(records::AiSkillRequest ai_request, const ai::execution::AiExecutionServices& services) {
    // A store that cannot be opened ends the function here, before the coordinator is called. The
    // connection is a local that outlives the run below, which uses it by reference.
    store::Database connection = TRY(store::open_database());
    return records::to_value(TRY(ai::execution::run_ai_execution(connection, std::move(ai_request), std::nullopt, services)));
}

}  // namespace

records::AiSkillRequest grounded_resume_request(const GroundedJobDocumentRequest& request, std::int64_t now_ms) {
    // A braced list of pairs that each start with a string becomes a JSON object. The posting uses
    // camel case keys, while the skill input repeats the same title and description under snake
    // case keys.
    json posting{{"jobTitle", request.job_title}, {"jobDescription", request.job_description}};
    return document_request(k_resume, request, json::object(), std::move(posting), now_ms);
}

records::AiSkillRequest grounded_cover_letter_request(const GroundedJobDocumentRequest& request,
                                                      std::string_view candidate_name,
                                                      const std::optional<std::string>& company, std::int64_t now_ms) {
    // A missing company becomes an explicit null in both the posting and the input, so the key is
    // present either way; an empty company name stays an empty string.
    const json company_name = company ? json(*company) : json(nullptr);
    json posting{{"jobTitle", request.job_title}, {"jobDescription", request.job_description},
                 {"companyName", company_name}};
    json input{{"candidate_name", candidate_name}, {"company_name", company_name}};
    return document_request(k_cover_letter, request, std::move(input), std::move(posting), now_ms);
}

Result<json> tailor_grounded_resume(const GroundedJobDocumentRequest& request,
                                    const ai::execution::AiExecutionServices& services) {
    // This tests the list and not its entries: evidence without a text id passes, and the request
    // then carries the posting as its one context item.
    if (request.career_evidence.empty())
        return fail(std::string(k_resume.no_evidence_message));
    return run_document(grounded_resume_request(request, ai::ai_clock_now_ms()), services);
}

Result<json> write_grounded_cover_letter(const GroundedJobDocumentRequest& request, std::string_view candidate_name,
                                         const std::optional<std::string>& company,
                                         const ai::execution::AiExecutionServices& services) {
    if (request.career_evidence.empty())
        return fail(std::string(k_cover_letter.no_evidence_message));
    return run_document(grounded_cover_letter_request(request, candidate_name, company, ai::ai_clock_now_ms()),
                        services);
}

}  // namespace tovik::jobs
