/*
 * Gathers what stands in the way of running a plan version, together with figures on how its runs
 * and tests went. compute_task_readiness first works out the planned steps, meaning enabled worker
 * steps that an enabled plan step lists, and most of what follows is built on that set. The checks
 * add sentences and setup steps to a shared Findings, which is sorted and freed of duplicates
 * before it is moved into the result. Refusals become issues, while a read that fails inside TRY
 * ends the whole computation.
 */
#include "workers/readiness/readiness.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/document_preparation.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "store/row_readers/run_row_readers.h"
#include "store/sqlite/statement.h"
#include "workers/readiness/drafting_setup.h"
#include "workers/readiness/isolated_test_evidence.h"
#include "workers/readiness/plan_checks.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/templates/starter_identity.h"
#include "workers/readiness/starting_action.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

using records::ResponsibilityPlanStep;
using records::WorkerStep;

bool is_document_preparation(std::string_view step_type) {
    return step_type == records::step_types::prepare_tailored_resumes ||
           step_type == records::step_types::prepare_tailored_cover_letters;
}

bool lists(const ResponsibilityPlanStep& plan_step, const std::string& worker_step_id) {
    return std::ranges::find(plan_step.worker_step_ids, worker_step_id) != plan_step.worker_step_ids.end();
}

// Which plan steps a lookup may return. If P1 is off, P2 is on and both list step S, all_steps
// finds P1 and enabled_steps finds P2.
enum class Scan { all_steps, enabled_steps };

// The first plan step, in plan order, that carries out the worker step.
const ResponsibilityPlanStep* first_plan_step_for(const records::ResponsibilityPlanDefinition& plan,
                                                  const std::string& worker_step_id, Scan scan) {
    for (const ResponsibilityPlanStep& plan_step : plan.steps)
        if ((scan == Scan::all_steps || plan_step.enabled) && lists(plan_step, worker_step_id))
            return &plan_step;
    return nullptr;
}

// What the checks have found so far. Issues are sentences, and setup steps name the plan steps
// where something has to be filled in.
struct Findings {
    std::vector<std::string> issues;
    std::vector<records::ReadinessSetupStep> setup_steps;

    void issue(std::string text) { issues.push_back(std::move(text)); }
    // Takes the result of first_plan_step_for as it comes: null, when no plan step fits, adds
    // nothing.
    void setup_step(const ResponsibilityPlanStep* plan_step) {
        if (plan_step)
            setup_steps.push_back({plan_step->id, plan_step->title});
    }
};

// The checks of one planned worker step; fails only when the library installation cannot
// be read.
Result<> check_planned_step(store::Database& connection, const records::Worker& worker,
                            const records::ResponsibilityPlanDefinition& plan, const WorkerStep& step,
                            Findings& findings) {
    // Settings that do not parse are read as an empty object, so this test does not fail on them.
    if (step.step_type == records::step_types::create_items &&
        needs_user_items(json::parse_json_or_empty_object(step.config_json))) {
        findings.issue("Add your own input records to \u201c" + step.label + "\u201d before running this task.");
        findings.setup_step(first_plan_step_for(plan, step.id, Scan::all_steps));
    }
    if (step.step_type == records::step_types::prepare_marketplace_messages) {
        // No run id is passed, so the account is judged by the active plan and not by that of a
        // past run.
        if (auto message = check_seller_message_setup(connection, worker.id, step.id, std::nullopt)) {
            findings.issue(*message);
            // The setup step is added for installed workers only; for the others the sentence
            // stands alone.
            if (TRY(worker_has_library_installation(connection, worker.id)) && !plan.steps.empty())
                findings.setup_step(first_plan_step_for(plan, step.id, Scan::enabled_steps));
        }
    }
    if (is_document_preparation(step.step_type) && TRY(worker_has_library_installation(connection, worker.id))) {
        auto refusal = resolve_drafting_action_account(connection, worker.id, std::nullopt, step.id, step.step_type);
        // A refusal and a failure to find one out both end up as the sentence, and an empty
        // optional means the step may draft.
        std::optional<std::string> sentence = refusal ? *refusal : std::optional<std::string>(refusal.error());
        if (sentence) {
            findings.issue(step.label + ": " + *sentence);
            findings.setup_step(first_plan_step_for(plan, step.id, Scan::enabled_steps));
        }
    }
    return {};
}

// `repaired` is a part of `completed`, not a further outcome beside it, so the two must not be
// added together.
struct LiveRunCounts {
    int64_t live_runs = 0, completed = 0, repaired = 0, partial = 0, failed = 0, cancelled = 0;
};

// Sorts the live runs that the store returns into outcomes. `expected_ids` is the JSON array of
// the planned step ids and goes to the store unchanged.
Result<LiveRunCounts> count_live_runs(store::Database& connection, std::string_view worker_id,
                                      std::string_view version_id, std::string_view expected_ids) {
    const std::vector<store::RunReadiness> runs =
        TRY(store::select_recent_run_readiness(connection, worker_id, version_id, expected_ids));
    LiveRunCounts counts;
    for (const auto& [status, incomplete, repaired] : runs) {
        ++counts.live_runs;
        if (status == "completed") {
            // A completed run marked incomplete counts as partial only. Its repaired mark is then
            // ignored, which keeps `repaired` from exceeding `completed`.
            if (incomplete) {
                ++counts.partial;
            } else {
                ++counts.completed;
                counts.repaired += repaired;
            }
        }
        // A run with any other status adds to `live_runs` alone, and the caller derives the runs
        // in progress from that gap.
        counts.failed += status == "failed";
        counts.cancelled += status == "cancelled";
    }
    return counts;
}

Result<int64_t> count_completed_tests(store::Database& connection, std::string_view worker_id,
                                      std::string_view version_id) {
    // The unary plus keeps SQLite from counting through the index on status, which holds
    // every completed run of every worker, instead of the worker's own test-run index.
    return store::query_integer(
        connection,
        "SELECT COUNT(*) FROM worker_runs WHERE worker_id=?1 AND plan_version_id=?2 AND execution_mode IN "
        "('test_step','test_from_here') AND +status='completed'",
        worker_id, version_id);
}

}  // namespace

Result<records::TaskReadiness> compute_task_readiness(store::Database& connection, const records::Worker& worker,
                                                     const records::ResponsibilityPlanVersion& version) {
    return compute_task_readiness(connection, worker, version, TRY(load_worker_steps(connection, worker.id)));
}

Result<records::TaskReadiness> compute_task_readiness(store::Database& connection, const records::Worker& worker,
                                                     const records::ResponsibilityPlanVersion& version,
                                                     const std::vector<WorkerStep>& steps) {
    const records::ResponsibilityPlanDefinition& plan = version.plan;
    Findings findings;

    // Website permissions of installed marketplace tasks would be judged here; this program
    // installs no marketplace tasks, so no worker is bound to a release authority.
    if (auto marketing = check_marketing_workflow_readiness(connection, worker, plan); !marketing)
        findings.issue(marketing.error());
    // An empty plan gets this issue too, since none_of is true for an empty range.
    if (std::ranges::none_of(plan.steps, &ResponsibilityPlanStep::enabled))
        findings.issue("Turn on at least one step before running this task.");

    // A set, because several plan steps may list the same worker step. It is also what limits the
    // isolated test evidence further down.
    std::set<std::string> planned_ids;
    for (const ResponsibilityPlanStep& plan_step : plan.steps)
        if (plan_step.enabled)
            planned_ids.insert(plan_step.worker_step_ids.begin(), plan_step.worker_step_ids.end());
    // Pointers into `steps`, in the order of `steps` rather than of the plan. They stay valid
    // because `steps` is const here and outlives them.
    std::vector<const WorkerStep*> planned;
    for (const WorkerStep& step : steps)
        if (step.is_enabled && planned_ids.contains(step.id))
            planned.push_back(&step);

    for (std::string& issue : plan_and_step_issues(
             connection, version.plan, steps, planned,
             worker.template_id != "marketing-assistant" ? ActionChecks::apply : ActionChecks::skip,
             worker.browser_profile_id ? CallTaskStart::allowed : CallTaskStart::refused))
        findings.issue(std::move(issue));
    // Only planned steps are checked, so a step that is switched off, or that no enabled plan step
    // lists, raises no setup issue here.
    for (const WorkerStep* step : planned)
        TRY(check_planned_step(connection, worker, plan, *step, findings));

    std::optional<std::string> document_issue;
    // This looks at all enabled steps, whether or not the plan lists them, unlike the checks on
    // `planned`.
    if (std::ranges::any_of(steps, [](const WorkerStep& step) {
            return step.is_enabled && is_document_preparation(step.step_type);
        })) {
        auto readiness = jobs::check_document_preparation_readiness(connection, worker.id);
        std::optional<std::string> message = readiness ? *readiness : std::optional<std::string>(readiness.error());
        if (message) {
            // Kept apart as well as among the issues, so the result can name the document problem
            // by itself after the issues are sorted.
            document_issue = *message;
            findings.issue(*message);
        }
    }
    // True when the worker has no browser profile yet and at least one planned step needs a
    // website.
    const bool creates_browser_profile =
        !worker.browser_profile_id &&
        std::ranges::any_of(planned, [](const WorkerStep* step) { return step_needs_website(*step); });

    // std::unique drops only neighbours that are equal, so the sort has to come first. Two message
    // steps that lack the same setup then leave one sentence, and the order no longer depends on
    // which check ran first.
    std::ranges::sort(findings.issues);
    findings.issues.erase(std::unique(findings.issues.begin(), findings.issues.end()), findings.issues.end());

    std::string expected_ids = "[";
    for (const WorkerStep* step : planned) {
        // The text starts as "[" with size 1, so the first id gets no comma and each later one
        // does. With no planned steps the result is "[]".
        if (expected_ids.size() > 1)
            expected_ids += ',';
        json::write_string(expected_ids, step->id);
    }
    expected_ids += ']';
    const LiveRunCounts runs = TRY(count_live_runs(connection, worker.id, version.id, expected_ids));

    records::TaskReadiness readiness;
    readiness.issues = std::move(findings.issues);
    readiness.setup_steps = std::move(findings.setup_steps);
    readiness.document_setup_issue = std::move(document_issue);
    readiness.creates_browser_profile = creates_browser_profile;
    // Judged from the worker's steps as a whole, not from `planned`.
    readiness.execution_kind = enabled_steps_run_without_browser(steps) ? "local" : "browser";
    readiness.expected_live_actions = static_cast<int64_t>(planned.size());
    readiness.plan_version = version.version_number;
    readiness.live_runs = runs.live_runs;
    readiness.completed = runs.completed;
    readiness.completed_with_target_repair = runs.repaired;
    readiness.partial = runs.partial;
    readiness.failed = runs.failed;
    readiness.cancelled = runs.cancelled;
    // What is left once the known outcomes are taken away: 10 live runs with 6 completed, 1
    // partial, 1 failed and 1 cancelled leave 1. `repaired` is not subtracted, as those runs are
    // already in `completed`.
    readiness.in_progress = runs.live_runs - runs.completed - runs.partial - runs.failed - runs.cancelled;
    // Counts all completed test runs of the version, with no window, so it can be higher than the
    // number of runs reviewed for the isolated tests.
    readiness.completed_tests = TRY(count_completed_tests(connection, worker.id, version.id));
    readiness.window_limit = 20;
    readiness.isolated_tests = TRY(load_isolated_test_evidence(connection, worker.id, version.id, steps, planned_ids));
    return readiness;
}

}  // namespace tovik::workers
