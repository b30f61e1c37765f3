/*
 * Completes a plan's workstreams, steps and connections, and builds the marketing plan from fixed
 * tables. The template id picks one of two paths: a marketing plan is filled from the tables below
 * and needs the store to build its added steps, while another plan gets one default workstream and
 * connections derived from ports. Both paths add connections only to a plan that has none. The
 * builder creates the six core steps, runs the same layout over them and validates last, so that
 * what the layout added is checked as well.
 */
#include "workers/plans/plan_layout.h"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/workers/recipes.h"
#include "records/workers/step_type.h"
#include "steps/default_step_settings.h"
#include "steps/plan_step_builder.h"
#include "store/sqlite/statement.h"
#include "workers/editor/custom_workflow_actions.h"
#include "workers/plans/plan_graph.h"
#include "workers/plans/plan_validation.h"

namespace tovik::workers {

namespace {

// One constant both marks the built plan and selects its layout, so the two cannot drift apart.
constexpr std::string_view k_marketing_template = "marketing-assistant";

// An enabled step of the marketing plan. `id` is also what the connection table below refers to.
struct CoreStep {
    std::string_view id;
    std::string_view display_type;
    std::string_view title;
    std::string_view description;
    std::string_view summary;
    std::string_view capability_id;  // the recipe stages the step takes
};

// Row order becomes step order, 0 to 5. Two rows name marketing.plan_content, so a recipe stage
// with that capability is attached to both marketing-strategy and content-plan.
constexpr CoreStep k_core_steps[] = {
    {"marketing-sources", records::step_types::marketing_sources.id(), "Learn from approved sources",
     "Tovik keeps source versions, provenance, changes, and conflicts visible.",
     "Websites, descriptions, and product profiles", "browser.extract_information"},
    {"brand-brief", records::step_types::brand_brief.id(), "Prepare the brand brief",
     "Tovik builds a source-grounded brief and waits for your review.", "Review and approve an exact version",
     "marketing.build_brand_brief"},
    {"marketing-strategy", records::step_types::marketing_strategy.id(), "Set the goal and audience",
     "Tovik uses the goal and audience you chose without inventing strategy inputs.", "Structured goal and audience",
     "marketing.plan_content"},
    {"content-plan", records::step_types::content_plan.id(), "Prepare a content plan",
     "Tovik proposes formats and topics grounded in the approved brief.", "Review and approve an exact version",
     "marketing.plan_content"},
    {"marketing-drafts", records::step_types::marketing_drafts.id(), "Prepare marketing drafts",
     "Tovik creates text drafts for the chosen formats and intended times.", "No publishing or external scheduling",
     "marketing.compose_draft"},
    {"marketing-review", records::step_types::marketing_review.id(), "Review before handoff",
     "Tovik keeps every draft approval-first and ready for manual use.", "Manual copy or download only",
     "approval.request"},
};

// A step that is only planned: it is added disabled and optional, after the steps the plan already
// has.
struct PlannedNode {
    std::string_view id;
    std::string_view display_type;
    std::string_view title;
    std::string_view description;
    std::string_view summary;
    std::string_view workstream;
};

// Each `workstream` must be an id that complete_marketing_layout creates, and each `id` is an end
// in the connection table, so a renaming has to be made in both places.
constexpr PlannedNode k_planned_nodes[] = {
    {"campaign-image", records::step_types::campaign_image.id(), "Create the campaign image",
     "Create or supply campaign imagery independently from caption writing.",
     "Visual instructions stay separate from written copy.", "social-media"},
    {"assemble-social-post", records::step_types::assemble_social_post.id(), "Assemble the social post",
     "Join exact approved caption and media versions for the selected platform.", "Nothing is published by this node.",
     "social-media"},
    {"schedule-social-post", records::step_types::schedule_social_post.id(), "Schedule approved posts",
     "Schedule an approved post bundle for an explicitly connected account.", "Requires a supported social connection.",
     "social-media"},
    {"seo-research", records::step_types::seo_research.id(), "Find search opportunities",
     "Research relevant search topics from approved business context.",
     "SEO sources and market are configured separately.", "seo"},
    {"seo-prepare", records::step_types::seo_prepare.id(), "Prepare SEO recommendations",
     "Turn approved opportunities into a focused SEO brief.", "Review-only until the SEO executor is connected.",
     "seo"},
    {"analytics-collect", records::step_types::analytics_collect.id(), "Collect campaign performance",
     "Read metrics from explicitly connected marketing accounts.", "Requires an analytics connection.", "analytics"},
    {"analytics-report", records::step_types::analytics_report.id(), "Prepare performance insights",
     "Compare approved metrics and prepare a readable report.", "Review-only until the analytics executor is connected.",
     "analytics"},
};

struct FixedConnection {
    std::string_view from;
    std::string_view output_key;
    std::string_view to;
    std::string_view input_key;
    std::string_view data_type;
    std::string_view kind;
    bool required;
};

// Ends are step ids from the two tables above. The keys at the two ends may differ:
// approved_marketing_drafts feeds the input caption. The branches from brand-brief to
// marketing-strategy and campaign-image meet again at assemble-social-post, which is no cycle.
// Only the last link, from scheduling to analytics, is not required.
constexpr FixedConnection k_marketing_connections[] = {
    {"marketing-sources", "brand_facts", "brand-brief", "brand_facts", "approved_context", "context", true},
    {"brand-brief", "approved_brand_brief", "marketing-strategy", "brand_brief", "approved_brand_brief", "artifact",
     true},
    {"marketing-strategy", "marketing_strategy", "content-plan", "strategy", "marketing_strategy", "artifact", true},
    {"content-plan", "approved_content_plan", "marketing-drafts", "content_plan", "approved_content_plan", "artifact",
     true},
    {"brand-brief", "approved_brand_brief", "campaign-image", "brand_context", "approved_brand_brief", "context", true},
    {"marketing-drafts", "marketing_drafts", "marketing-review", "drafts", "marketing_drafts", "artifact", true},
    {"marketing-review", "approved_marketing_drafts", "assemble-social-post", "caption", "approved_caption", "artifact",
     true},
    {"campaign-image", "approved_campaign_image", "assemble-social-post", "media", "approved_image", "artifact", true},
    {"assemble-social-post", "social_post_bundle", "schedule-social-post", "post", "social_post_bundle", "artifact",
     true},
    {"marketing-sources", "brand_facts", "seo-research", "brand_context", "approved_context", "context", true},
    {"seo-research", "seo_opportunities", "seo-prepare", "opportunities", "seo_opportunities", "artifact", true},
    {"analytics-collect", "analytics_snapshot", "analytics-report", "metrics", "analytics_snapshot", "artifact", true},
    {"schedule-social-post", "scheduled_post", "analytics-collect", "published_posts", "published_post_reference",
     "reference", false},
};

records::ResponsibilityWorkstream workstream(std::string_view id, std::string_view title, std::string_view purpose,
                                             int64_t order, std::string_view status) {
    return {std::string(id), std::string(title), std::string(purpose), order, std::string(status)};
}

// Anything that is not a search or analytics type goes to social media, the core steps and custom
// steps included.
std::string_view marketing_workstream_of(std::string_view display_type) {
    if (display_type == records::step_types::seo_research || display_type == records::step_types::seo_prepare)
        return "seo";
    if (display_type == records::step_types::analytics_collect || display_type == records::step_types::analytics_report)
        return "analytics";
    return "social-media";
}

// An empty id counts as the default workstream, as in complete_plan_layout.
bool in_primary_lane(const records::ResponsibilityPlanStep& step) {
    return step.workstream_id.empty() || step.workstream_id == default_workstream_id();
}

Result<> complete_marketing_layout(store::Database& connection, const records::Worker& worker,
                                   records::ResponsibilityPlanDefinition& plan) {
    // True for a plan that has only the generic workstream and no step placed elsewhere, also when
    // it has no steps. One step already in "seo" makes it false, and the plan's own workstreams
    // are then kept.
    bool lone_primary = plan.workstreams.size() == 1 && plan.workstreams.front().id == default_workstream_id() &&
                        std::all_of(plan.steps.begin(), plan.steps.end(), in_primary_lane);
    // Remembered before the workstreams are overwritten and the steps moved; afterwards the same
    // test would fail and the planned nodes would be skipped.
    bool replaced = plan.workstreams.empty() || lone_primary;
    if (replaced)
        plan.workstreams = {
            workstream("social-media", "Social media", "Prepare and deliver approved social content.", 0, "active"),
            workstream("seo", "SEO", "Find search opportunities and prepare focused improvements.", 1, "planned"),
            workstream("analytics", "Analytics", "Measure campaign performance and prepare useful insights.", 2,
                       "planned"),
        };
    for (records::ResponsibilityPlanStep& step : plan.steps)
        if (in_primary_lane(step))
            step.workstream_id = marketing_workstream_of(step.display_type);

    // Planned nodes come only with the first layout. A later call finds the three workstreams and
    // adds no steps, so a planned node removed in between does not come back.
    if (replaced) {
        for (const PlannedNode& node : k_planned_nodes) {
            // A step that already has this id wins over the table's version.
            if (find_plan_step_index(plan.steps, node.id))
                continue;
            steps::PlanStepParts parts;
            parts.id = node.id;
            parts.step_type = node.display_type;
            parts.title = node.title;
            parts.description = node.description;
            parts.configuration_summary = node.summary;
            parts.configuration = {{"availabilityState", "planned"}};
            parts.enabled = false;
            // The size before the push is the next free number when orders run from 0: after six
            // core steps, campaign-image gets 6 and analytics-report 12.
            parts.order = static_cast<int64_t>(plan.steps.size());
            // A failure here returns with the workstreams and earlier nodes already in `plan`, so
            // the caller should discard it.
            records::ResponsibilityPlanStep step =
                TRY(steps::build_responsibility_plan_step(connection, worker, std::move(parts)));
            // Set after the build so that these values stand, whatever the builder chose.
            step.optional = true;
            step.removal_permitted = true;
            step.reordering_permitted = true;
            step.validation_state = "planned";
            step.workstream_id = node.workstream;
            plan.steps.push_back(std::move(step));
        }
    }

    // One existing connection is enough to keep the whole table out. This comes last because
    // several links end at nodes added above.
    if (plan.connections.empty())
        for (const FixedConnection& link : k_marketing_connections)
            plan.connections.push_back(new_node_connection(link.from, link.output_key, link.to, link.input_key,
                                                           link.data_type, link.kind, link.required));
    return {};
}

}  // namespace

// Tells when complete_plan_layout uses `connection`; the other path works on the plan alone. The
// answer stays true to the layout because complete_plan_layout branches on this very function.
bool plan_layout_reads_store(const records::ResponsibilityPlanDefinition& plan) {
    return plan.template_id == k_marketing_template;
}

Result<> complete_plan_layout(store::Database& connection, const records::Worker& worker,
                              records::ResponsibilityPlanDefinition& plan) {
    if (plan_layout_reads_store(plan))
        return complete_marketing_layout(connection, worker, plan);
    // From here on only gaps are filled: a plan with workstreams, placed steps and connections
    // passes through unchanged.
    if (plan.workstreams.empty())
        plan.workstreams.push_back(workstream(default_workstream_id(), "Task", plan.title, 0, "active"));
    for (records::ResponsibilityPlanStep& step : plan.steps)
        if (step.workstream_id.empty())
            step.workstream_id = default_workstream_id();
    if (plan.connections.empty())
        TRY(connect_plan_steps_by_ports(plan));
    return {};
}

// Starts without workstreams or connections, so the layout runs in full and the result has
// thirteen steps in three workstreams, joined by thirteen connections. A store failure or a failed
// validation is returned in place of the plan.
Result<records::ResponsibilityPlanDefinition> build_marketing_assistant_plan(store::Database& connection,
                                                                             const records::Worker& worker) {
    std::optional<records::TaskRecipe> recipe;
    auto statement = TRY(connection.prepare("SELECT recipe_json FROM worker_recipes WHERE worker_id=?1"));
    TRY(statement.bind_all(worker.id));
    // No row is fine too: the steps are then built without stage ids. A failing query, however,
    // ends the build.
    if (TRY(statement.step())) {
        // A recipe that does not read gives no stages; it is not an error here.
        if (auto text = statement.row().text(0))
            if (auto read = records::read_from_text<records::TaskRecipe>(*text))
                recipe = std::move(*read);
    }

    records::ResponsibilityPlanDefinition plan;
    plan.version = 1;
    plan.worker_id = worker.id;
    plan.title = worker.name;
    plan.template_id = std::string(k_marketing_template);
    plan.template_version = 1;
    plan.responsibility_category = "marketing";
    // Set in advance; the plan is returned only if the validation at the end succeeds.
    plan.validation_state = "valid";
    int64_t order = 0;
    for (const CoreStep& core : k_core_steps) {
        steps::PlanStepParts parts;
        parts.id = core.id;
        parts.step_type = core.display_type;
        parts.title = core.title;
        parts.description = core.description;
        parts.configuration_summary = core.summary;
        parts.configuration = steps::default_step_settings(core.display_type);
        parts.enabled = true;
        parts.order = order++;
        // A stage whose capability matches no core step is left out, and a step may collect
        // several stages, in recipe order.
        if (recipe)
            for (const records::RecipeStage& stage : recipe->stages)
                if (stage.capability_id == core.capability_id)
                    parts.recipe_stage_ids.push_back(stage.id);
        plan.steps.push_back(TRY(steps::build_responsibility_plan_step(connection, worker, std::move(parts))));
    }
    TRY(complete_plan_layout(connection, worker, plan));
    TRY(validate_worker_plan(plan, PlannedSteps::refuse));
    return plan;
}

}  // namespace tovik::workers
