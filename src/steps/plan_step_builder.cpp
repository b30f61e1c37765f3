/*
 * Builds the full plan step record from a few supplied parts, filling in the rest from three
 * sources: a fixed profile for the step type, the setup still open for the worker, and the latest
 * status loaded from the store. The profile table covers the types with a fixed place in a plan,
 * and other types share one default. A second public function lists setup sentences from the step
 * type alone, with no worker or database. Profiles are returned by reference to static data, while
 * the parts are consumed by moves, so all lookups on the parts come before the first move.
 */
#include "steps/plan_step_builder.h"

#include <algorithm>
#include <string_view>

#include "records/workers/step_type.h"
#include "step_config/ai_credentials.h"
#include "steps/plan_step_types.h"
#include "store/row_readers/plan_stage_status.h"

namespace tovik::steps {

namespace {

namespace step_types = records::step_types;

// Rows fill these fields by position, so swapping the two adjacent flags in a row still compiles
// and silently changes its meaning. The type is a view, which holds because the rows use string
// literals that live as long as the program.
struct StepProfile {
    std::string_view step_type;
    std::vector<std::string> required_capabilities;
    std::vector<std::string> predecessor_types;
    std::vector<std::string> successor_types;
    std::string approval_policy;
    bool optional = true;  // also whether the step may be removed
    bool reordering_permitted = true;
    std::string completion_behavior;
};

// Vocabulary: the plan step types whose place in a plan is fixed (capabilities, neighbours,
// approval); every other type takes the default profile, so only these are listed, not all rows.
const std::vector<StepProfile>& step_profiles() {
    // Built once on the first call and kept until the program ends, which is what lets callers
    // hold references into it.
    static const std::vector<StepProfile> profiles = {
        {"search_collect",
         {"browser.open_page"},
         {},
         {"extract"},
         "automatic",
         false,
         false,
         "Opens the selected source and makes it ready for collection."},
        {"extract",
         {"browser.extract_information"},
         {"search_collect"},
         {"save_findings", "capture_record"},
         "automatic",
         false,
         false,
         "Collects matching items without changing the website."},
        {"save_findings",
         {"local.save_results"},
         {"extract"},
         {"capture_record", "prepare_message", "wait_approval"},
         "automatic",
         false,
         true,
         "Saves the selected findings in Updates on this device."},
        {"capture_record",
         {"local.capture_screenshot"},
         {"extract"},
         {"prepare_message", "wait_approval"},
         "automatic",
         true,
         true,
         "Saves a visual record of the website pane."},
        {"prepare_message",
         {"content.prepare_message"},
         {"extract", "save_findings"},
         {"wait_approval"},
         "ask_first",
         true,
         false,
         "Creates a grounded draft without sending it."},
        {"send_message",
         {"browser.send_message"},
         {"prepare_message", "wait_approval"},
         {"notify"},
         "ask_first",
         true,
         true,
         "Sends one validated message and records whether the destination confirmed delivery."},
        {"wait_approval",
         {"approval.request"},
         {"prepare_message"},
         {},
         "ask_first",
         true,
         false,
         "Pauses before anything consequential happens."},
        {"marketing_sources",
         {"browser.extract_information"},
         {},
         {"brand_brief"},
         "automatic",
         false,
         false,
         "Creates versioned source facts with provenance and visible changes."},
        {"brand_brief",
         {"marketing.build_brand_brief"},
         {"marketing_sources"},
         {"marketing_strategy"},
         "ask_first",
         false,
         false,
         "Creates a grounded, versioned brief that must be reviewed."},
        {"marketing_strategy",
         {"marketing.plan_content"},
         {"brand_brief"},
         {"content_plan"},
         "automatic",
         false,
         false,
         "Keeps the selected goal and audience as structured inputs."},
        {"content_plan",
         {"marketing.plan_content"},
         {"marketing_strategy"},
         {"marketing_drafts"},
         "ask_first",
         false,
         false,
         "Creates a grounded, versioned content plan for review."},
        {"marketing_drafts",
         {"marketing.compose_draft"},
         {"content_plan"},
         {"marketing_review"},
         "ask_first",
         false,
         false,
         "Creates text drafts without publishing them."},
        {"marketing_review",
         {"approval.request"},
         {"marketing_drafts"},
         {},
         "ask_first",
         false,
         false,
         "Records approval for one exact draft version before manual handoff."},
    };
    return profiles;
}

// The profile of every other type, the unknown ones included.
const StepProfile& default_profile() {
    static const StepProfile profile{{},          {},   {},   {},
                                     "automatic", true, true, "Completes this part of the task safely."};
    return profile;
}

// Linear search by exact, case-sensitive name, where the first matching row wins. For example,
// "prepare_message" gives "ask_first", removable but not reorderable, while a name with no row
// gives "automatic" with both permitted. It never fails, and the reference stays valid after the
// name passed in is gone.
const StepProfile& profile_of(std::string_view step_type) {
    for (const StepProfile& profile : step_profiles())
        if (profile.step_type == step_type)
            return profile;
    return default_profile();
}

bool has_setup_kind(const PlanStepType& type, std::string_view kind) {
    return std::ranges::find(type.setup_requirements, kind) != type.setup_requirements.end();
}

// Returns the sentences for what is still missing, the website before the AI provider. A type
// needing both, on a worker that has a browser profile but no ready credential, yields only the AI
// sentence. An empty list means nothing is open, or that the type is unknown.
std::vector<std::string> open_setup_requirements(store::Database& connection, const records::Worker& worker,
                                                 const PlanStepParts& parts) {
    std::vector<std::string> sentences;
    std::vector<PlanStepType> types = list_plan_step_types();
    // The pointer is looked up from the local list, so that list has to stay in scope while the
    // pointer is used.
    const PlanStepType* type = find_plan_step_type(types, parts.step_type);
    // An unknown type is not an error here: it has no setup sentences and still receives the
    // default profile.
    if (!type)
        return sentences;
    if (has_setup_kind(*type, "browser_session") && !worker.browser_profile_id)
        sentences.emplace_back(k_connect_website_setup);
    // The credential question is asked only for types that need a provider, so other types skip
    // that call.
    if (has_setup_kind(*type, "ai_provider")) {
        // An error of the readiness question counts as not ready.
        auto ready = step_config::step_ai_credential_ready(connection, worker.id, parts.id, parts.step_type);
        // The error test has to come first, since the value can be read only when the call
        // succeeded.
        if (!ready || !*ready)
            sentences.emplace_back(k_connect_ai_setup);
    }
    return sentences;
}

}  // namespace

// Gives the same sentences in the same order as the worker-based check, but as if no browser
// profile or credential existed, so each kind the type names yields its sentence. A new setup kind
// has to be added to both functions to keep them in agreement.
std::vector<std::string> setup_requirements_with_nothing_connected(std::string_view step_type) {
    std::vector<std::string> sentences;
    std::vector<PlanStepType> types = list_plan_step_types();
    const PlanStepType* type = find_plan_step_type(types, step_type);
    if (!type)
        return sentences;
    if (has_setup_kind(*type, "browser_session"))
        sentences.emplace_back(k_connect_website_setup);
    if (has_setup_kind(*type, "ai_provider"))
        sentences.emplace_back(k_connect_ai_setup);
    return sentences;
}

// Takes the parts by value and empties them into the step, so a caller who still needs them passes
// a copy. The only failure returned is that of loading the status; a credential error merely adds
// a setup sentence.
Result<records::ResponsibilityPlanStep> build_responsibility_plan_step(store::Database& connection,
                                                                       const records::Worker& worker,
                                                                       PlanStepParts parts) {
    // Reads the id and type from the parts, so it has to run before they are moved out below.
    std::vector<std::string> setup = open_setup_requirements(connection, worker, parts);
    // A failure here leaves the function before any step is assembled. The call also needs both id
    // lists intact, which are moved into the step later.
    store::PlanStageStatus latest = TRY(
        store::load_plan_stage_status(connection, worker.id, parts.step_type, parts.worker_step_ids,
                                      parts.recipe_stage_ids));
    // Looked up while the type name is still in the parts; after the move below, the search could
    // miss its row and fall back to the default profile.
    const StepProfile& profile = profile_of(parts.step_type);

    records::ResponsibilityPlanStep step;
    step.id = std::move(parts.id);
    step.display_type = std::move(parts.step_type);
    step.title = std::move(parts.title);
    step.description = std::move(parts.description);
    step.configuration_summary = std::move(parts.configuration_summary);
    step.configuration = std::move(parts.configuration);
    step.enabled = parts.enabled;
    step.order = parts.order;
    // Profile values are copied, not moved, because the profile is shared by every step of that
    // type.
    step.required_capabilities = profile.required_capabilities;
    step.setup_requirements = std::move(setup);
    step.approval_policy = profile.approval_policy;
    step.completion_behavior = profile.completion_behavior;
    step.safe_failure_behavior = "Pause and explain what needs attention.";
    step.optional = profile.optional;
    // Removal follows the same flag as optional, so the two cannot differ: "extract" gets false
    // for both, "capture_record" true for both.
    step.removal_permitted = profile.optional;
    step.reordering_permitted = profile.reordering_permitted;
    step.predecessor_types = profile.predecessor_types;
    step.successor_types = profile.successor_types;
    step.worker_step_ids = std::move(parts.worker_step_ids);
    step.recipe_stage_ids = std::move(parts.recipe_stage_ids);
    step.validation_state = "valid";
    step.latest_status = std::move(latest.latest_status);
    step.latest_run_id = std::move(latest.latest_run_id);
    step.latest_result_id = std::move(latest.latest_result_id);
    step.unresolved_clarification_id = std::move(latest.unresolved_clarification_id);
    // The version, timing policy and workstream do not depend on the parts, so every step built
    // here starts with the same ones.
    step.step_version = 1;
    step.timing_policy = records::default_plan_step_timing_policy();
    step.workstream_id = "primary";
    return step;
}

}  // namespace tovik::steps
