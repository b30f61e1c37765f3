/*
 * Turns a worker's stored executable steps, in the order they load, into a first plan of readable
 * steps. An action passes along a chain of mappings, and the first one that recognises it makes
 * the plan step; an opened page can also absorb the waits and session checks behind it. The recipe
 * is then read for message setup and for message and approval stages, which may add or insert
 * steps, so the final numbering waits until that is done. Layout, plan validation and the identity
 * check against the loaded actions come last.
 */
#include "workers/plans/initial_plan.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "browser/pane/collection_settings.h"
#include "json/parse.h"
#include "json/value_helpers.h"
#include "records/engine/json_forms.h"
#include "records/workers/recipes.h"
#include "records/workers/step_type.h"
#include "steps/plan_step_builder.h"
#include "steps/plan_step_types.h"
#include "store/sqlite/statement.h"
#include "support/text.h"
#include "support/url.h"
#include "workers/plans/action_identities.h"
#include "workers/editor/custom_workflow_actions.h"
#include "workers/plans/plan_layout.h"
#include "workers/plans/plan_validation.h"
#include "workers/templates/templates.h"
#include "workers/plans/typographic_quotes.h"
#include "workers/definition/worker_queries.h"

namespace tovik::workers {

namespace {

// Added to the setup requirements of message steps when the recipe has no AI message strategy.
constexpr std::string_view k_seller_message_setup =
    "Configure seller message generation before this action can prepare drafts.";

// Holds views, not strings: titles_for fills it from string literals, which live as long as the
// program. A title built at run time would dangle here.
struct TemplateTitles {
    std::string_view open_page;
    std::string_view extract;
};

// An absent template id equals none of the names, so such a worker gets the neutral titles at the
// end. Either title shows up only where the action's own label is blank.
TemplateTitles titles_for(const std::optional<std::string>& template_id) {
    if (template_id == "reddit-researcher")
        return {"Search Reddit", "Collect relevant posts"};
    if (template_id == "marketplace-buyer")
        return {"Search selected marketplaces", "Filter matching listings"};
    if (template_id == "job-application-assistant")
        return {"Search selected job sites", "Collect matching jobs"};
    return {"Check the selected website", "Collect matching information"};
}

// How the plan names the place an "open_page" step opens.
std::string source_text(const nlohmann::json& settings) {
    // A label inside the source object wins over the address, even when the label is an empty
    // string. A source that is not an object, or a label that is not a string, is passed over.
    if (const nlohmann::json* source = json::object_member(settings, "source"); source && source->is_object())
        if (const nlohmann::json* label = json::object_member(*source, "label"); label && label->is_string())
            return label->get<std::string>();
    if (const nlohmann::json* url = json::object_member(settings, "url"); url && url->is_string()) {
        if (auto parsed = support::Url::parse(url->get_ref<const std::string&>())) {
            std::string host = parsed->hostname();
            if (!host.empty())
                return host.starts_with("www.") ? host.substr(4) : host;
        }
    }
    return "the selected website";
}

// Copies a fixed set of keys instead of the whole object, so any other setting of the action stays
// out of the plan step. Keys that are missing get a value here, except leverJobRole.
nlohmann::json extract_configuration(const nlohmann::json& settings) {
    nlohmann::json configuration = nlohmann::json::object();
    const nlohmann::json* max_items = json::object_member(settings, "maxItems");
    // The JSON library stores large positive integers as unsigned, so a number beyond the signed
    // 64-bit range still counts as an integer and has to be caught by its size. 25 is kept, and so
    // is -1, as no range is checked here; 9223372036854775808, 25.5 and the string "25" all become
    // 200.
    bool fits = max_items && max_items->is_number_integer() &&
                (!max_items->is_number_unsigned() ||
                 max_items->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    configuration["maxItems"] = fits ? *max_items : nlohmann::json(200);
    // A value that is found is copied without a type check, unlike maxItems above and leverJobRole
    // below. The fallback serves only when the lookup finds nothing.
    auto copy_or = [&](std::string_view key, nlohmann::json fallback) {
        const nlohmann::json* value = json::object_member(settings, key);
        configuration[std::string(key)] = value ? *value : std::move(fallback);
    };
    copy_or(browser::capture_context.key, records::setting_default(browser::capture_context));
    copy_or(browser::context_selector.key, "");
    copy_or(browser::collection_timeout_ms.key, records::setting_default(browser::collection_timeout_ms));
    copy_or(browser::ready_selector.key, "");
    copy_or(browser::empty_state_selector.key, "");
    // Has no default: without a string in the settings the key is left out, so a missing role
    // stays distinct from an empty one.
    if (const nlohmann::json* role = json::object_member(settings, "leverJobRole"); role && role->is_string())
        configuration["leverJobRole"] = *role;
    return configuration;
}

// custom_action is ruled out by name so that map_known_action declines it and map_actions can go
// on to the custom node mapping.
bool is_same_type_action(std::string_view type) {
    return type != records::step_types::custom_action && is_single_action_step_type(type);
}

// Serves one build() call, which moves the collected steps out. It keeps references to the
// connection and the worker, so both must outlive it.
class InitialPlanBuilder {
public:
    InitialPlanBuilder(store::Database& connection, const records::Worker& worker)
        : m_connection(connection), m_worker(worker), m_types(steps::list_plan_step_types()) {}

    // Actions are mapped before the recipe stages are looked at, because a stage attaches to, or
    // is placed behind, a message step that the actions may already have produced.
    Result<records::ResponsibilityPlanDefinition> build() {
        m_actions = TRY(load_worker_steps(m_connection, m_worker.id));
        TRY(map_actions());

        std::optional<std::string> recipe_text = TRY(read_recipe_text());
        // Runs before the recipe stages are added, so it touches only message steps that came from
        // actions. A message step made from a stage keeps the summary it is given there.
        if (!recipe_has_ai_message_strategy(recipe_text)) {
            for (records::ResponsibilityPlanStep& step : m_steps) {
                if (step.display_type != records::step_types::prepare_message)
                    continue;
                step.setup_requirements.emplace_back(k_seller_message_setup);
                step.configuration_summary = "Seller message generation needs configuration; nothing is sent.";
            }
        }
        // Text that does not read as a recipe is no error: the plan then consists of the steps
        // made from the actions alone.
        if (recipe_text)
            if (auto recipe = records::read_from_text<records::TaskRecipe>(*recipe_text))
                TRY(add_recipe_stage_steps(*recipe));
        // The position in m_steps decides the final order. With a message at 2 and an approval
        // inserted at 3, the step that was built with order 3 becomes 4 here.
        for (size_t index = 0; index < m_steps.size(); ++index)
            m_steps[index].order = static_cast<int64_t>(index);

        records::ResponsibilityPlanDefinition plan;
        plan.version = 1;
        plan.worker_id = m_worker.id;
        plan.title = m_worker.name;
        plan.template_id = m_worker.template_id;
        plan.template_version = m_worker.template_version;
        // Needs both the template id and its version. If either is missing or no such template is
        // found, the category keeps its default.
        if (m_worker.template_id && m_worker.template_version)
            if (auto found = find_starter_template(*m_worker.template_id, *m_worker.template_version))
                plan.responsibility_category = found->category;
        plan.steps = std::move(m_steps);
        // Written ahead of the checks, but a failing check returns its error instead of the plan,
        // so the caller does not receive this word on a plan that was refused.
        plan.validation_state = "valid";

        // Completes the plan in place before the checks, so that they judge the steps as laid out.
        TRY(complete_plan_layout(m_connection, m_worker, plan));
        // The plan's reusable calls are resolved against the versions they pin first; the
        // plan is then checked with what they declare.
        TRY(validate_plan_with_reusable_calls(m_connection, plan));
        // Compares with the actions loaded at the start of this build, the same ones the steps
        // were mapped from.
        TRY(validate_plan_action_identities(plan, m_actions));
        return plan;
    }

private:
    // The index an appended step will get: with three steps collected it is 3. An inserted step
    // breaks this match, which build() restores by renumbering.
    int64_t next_order() const { return static_cast<int64_t>(m_steps.size()); }

    // Gathers what the steps made from an action have in common. The id is derived from the
    // action's, "a1" giving "plan-a1", so building again from the same actions yields the same
    // ids.
    steps::PlanStepParts parts_for(const records::WorkerStep& action, std::string_view display_type,
                                   std::string_view title, std::string_view description, std::string summary,
                                   nlohmann::json configuration) const {
        steps::PlanStepParts parts;
        parts.id = "plan-" + action.id;
        parts.step_type = display_type;
        // A step keeps the name its task gave it: a starter names each of its steps (a rental
        // task reads two boards with the same kinds of steps, told apart only by their names),
        // and a person names each step they add. The type's title names a step saved without one.
        parts.title = support::is_blank(action.label) ? std::string(title) : action.label;
        parts.description = description;
        parts.configuration_summary = std::move(summary);
        parts.configuration = std::move(configuration);
        parts.enabled = action.is_enabled;
        parts.order = next_order();
        // The link back to the executable action. For an opened page, map_actions adds the ids of
        // the absorbed actions behind this one.
        parts.worker_step_ids = {action.id};
        return parts;
    }

    // If the step builder fails, the error returns before the push, so m_steps is unchanged.
    Result<> append(steps::PlanStepParts parts) {
        m_steps.push_back(TRY(steps::build_responsibility_plan_step(m_connection, m_worker, std::move(parts))));
        return {};
    }

    // Offers the action to the custom node mapping; true when it made a plan step of it.
    Result<bool> map_as_custom_action(const records::WorkerStep& action) {
        // An empty answer means the mapping declined the action and the caller tries the next one;
        // an error ends the whole build.
        auto mapped = TRY(plan_step_for_custom_action(m_connection, m_worker, action, next_order()));
        if (!mapped)
            return false;
        m_steps.push_back(std::move(*mapped));
        return true;
    }

    // The order of the attempts decides the form an action gets. Without a template, the custom
    // mapping is asked first and may claim types that also have a form of their own; with a
    // template, it is asked only after those forms.
    Result<> map_actions() {
        for (size_t index = 0; index < m_actions.size(); ++index) {
            const records::WorkerStep& action = m_actions[index];
            // An opened page claimed here skips the grouping below, so the waits and session
            // checks behind it go through the mappings one by one.
            if (!m_worker.template_id && TRY(map_as_custom_action(action)))
                continue;
            if (action.step_type == records::step_types::open_page) {
                // Appends the step that m_steps.back() refers to in the loop below. For open_page,
                // wait, check_session, extract_links, that one step ends up with three action ids;
                // the loop advances the shared index, so mapping resumes at extract_links and no
                // absorbed action is mapped twice.
                TRY(map_open_page(action));
                // The waits and sign-in checks right after a page opens belong to opening it.
                while (index + 1 < m_actions.size() &&
                       (m_actions[index + 1].step_type == records::step_types::wait ||
                        m_actions[index + 1].step_type == records::step_types::check_session))
                    m_steps.back().worker_step_ids.push_back(m_actions[++index].id);
                continue;
            }
            if (TRY(map_known_action(action)))
                continue;
            // The first offer for a worker with a template; one without a template already made it
            // at the top of the loop.
            if (TRY(map_as_custom_action(action)))
                continue;
            // Either appends a step or fails, so an action cannot drop out of the plan unnoticed.
            TRY(map_remaining_action(action));
        }
        return {};
    }

    // Unreadable settings count as empty: the step then names "the selected website" and has a
    // null sourceUrl instead of failing the build.
    Result<> map_open_page(const records::WorkerStep& action) {
        nlohmann::json settings = json::parse_json_or_empty_object(action.config_json);
        std::string source = source_text(settings);
        const nlohmann::json* url = json::object_member(settings, "url");
        nlohmann::json configuration = {{"source", source}, {"sourceUrl", url ? *url : nlohmann::json(nullptr)}};
        return append(parts_for(action, records::step_types::search_collect.id(),
                                titles_for(m_worker.template_id).open_page,
                                "Tovik opens the selected source and gets the latest matching information.", source,
                                std::move(configuration)));
    }

    // The action types the plan shows in a form of their own; false for any other type.
    Result<bool> map_known_action(const records::WorkerStep& action) {
        const std::string& type = action.step_type;
        // Both extraction types share one display type and title. The action id in worker_step_ids
        // still leads to the executable type.
        if (type == records::step_types::extract_text || type == records::step_types::extract_links) {
            nlohmann::json configuration = extract_configuration(json::parse_json_or_empty_object(action.config_json));
            // Taken before the configuration is moved into the step. A saved 25 gives "Up to 25
            // items", a missing number "Up to 200 items".
            std::string summary = "Up to " + configuration["maxItems"].dump() + " items";
            TRY(append(parts_for(action, records::step_types::extract.id(), titles_for(m_worker.template_id).extract,
                                 "Tovik keeps the useful items that match this task.", std::move(summary),
                                 std::move(configuration))));
            return true;
        }
        if (type == records::step_types::save_result) {
            nlohmann::json settings = json::parse_json_or_empty_object(action.config_json);
            const nlohmann::json* mode = json::object_member(settings, "monitorMode");
            std::string_view title = "Save new findings";
            std::string_view description = "Keep new findings in Updates on this device.";
            nlohmann::json configuration = nlohmann::json::object();
            // Any other mode, or none, keeps the default wording and is left out of the
            // configuration, so an unknown value does not enter the plan.
            if (mode && *mode == "changes") {
                title = "Save new links and changed titles";
                description = "Compare each link with its last observed title on the same source page.";
                configuration["monitorMode"] = *mode;
            } else if (mode && *mode == "all_matches") {
                title = "Save every matching link";
                description = "Keep a separate observation of each matching link on every check.";
                configuration["monitorMode"] = *mode;
            }
            TRY(append(parts_for(action, records::step_types::save_findings.id(), title, description,
                                 "Saved locally in Updates", std::move(configuration))));
            return true;
        }
        if (type == records::step_types::capture_screenshot) {
            TRY(append(parts_for(action, records::step_types::capture_record.id(), "Save a visual record",
                                 "Tovik captures the website pane after this task finishes.",
                                 "Readable PNG saved on this device", nlohmann::json::object())));
            return true;
        }
        if (type == records::step_types::prepare_tailored_resumes ||
            type == records::step_types::prepare_tailored_cover_letters) {
            bool resume = type == records::step_types::prepare_tailored_resumes;
            nlohmann::json settings = json::parse_json_or_empty_object(action.config_json);
            const nlohmann::json* policy = json::object_member(settings, "approvalPolicy");
            // A policy string is taken as it stands. Any value other than "ask_first" gets the
            // career evidence wording in the summary.
            std::string approval =
                policy && policy->is_string() ? policy->get<std::string>() : "automatic_with_guardrails";
            // Being switched off outranks the policy in this text only; the policy is stored in
            // the configuration either way.
            std::string summary = !action.is_enabled          ? "Turned off"
                                  : approval == "ask_first" ? "Review each document in Updates"
                                                            : "Use confirmed career evidence";
            nlohmann::json configuration = {
                {"approvalPolicy", approval},
                {"skillId", resume ? "grounded-resume-tailor" : "grounded-cover-letter-writer"}};
            TRY(append(parts_for(action,
                                 resume ? records::step_types::compose_tailored_resume.id()
                                        : records::step_types::compose_cover_letter.id(),
                                 resume ? "Draft a tailored résumé" : "Draft a cover letter",
                                 "Prepare a document for each new saved job using confirmed career experience.",
                                 std::move(summary), std::move(configuration))));
            return true;
        }
        // These actions keep their own type as the display type and their whole settings object as
        // the configuration.
        if (is_same_type_action(type)) {
            // The type test and the list of definitions are separate sources, so a type known to
            // the first but absent from the second must be caught before its title is read.
            const steps::PlanStepType* entry = steps::find_plan_step_type(m_types, type);
            if (!entry)
                return fail("Missing plan definition for " + type);
            TRY(append(parts_for(action, type, entry->title, entry->description, "Uses readable saved settings",
                                 json::parse_json_or_empty_object(action.config_json))));
            return true;
        }
        // Not a failure: map_actions goes on to the custom mapping and then to the remaining
        // types.
        return false;
    }

    Result<> map_remaining_action(const records::WorkerStep& action) {
        const std::string& type = action.step_type;
        // Four job actions share one general form. Their settings are not copied; the step refers
        // to the action by id.
        if (type == records::step_types::queue_job_matches || type == records::step_types::read_job_postings ||
            type == records::step_types::submit_job_applications ||
            type == records::step_types::prepare_job_applications)
            return append(parts_for(action, records::step_types::website_action.id(), action.label,
                                    "Tovik completes this website action as part of the task.", "Configured and ready",
                                    nlohmann::json::object()));
        if (type == records::step_types::prepare_marketplace_messages) {
            // Stricter than the mappings above, since the parsed value itself becomes the
            // configuration. Broken JSON fails, and so does valid JSON that is not an object, such
            // as [].
            auto settings = json::parse(action.config_json);
            if (!settings)
                return fail(curly_quoted(action.label) + " has unreadable action settings.");
            if (!settings->is_object())
                return fail(curly_quoted(action.label) + " needs structured action settings.");
            return append(parts_for(action, records::step_types::prepare_message.id(), action.label,
                                    "Tovik prepares a grounded seller draft for review without sending it.",
                                    "Nothing is sent automatically", std::move(*settings)));
        }
        // Reached when no mapping took the action. Failing here prevents a plan that hides
        // something the worker would run.
        return fail(curly_quoted(action.label) + " uses an action this version of Tovik cannot represent safely: " +
                    type + ".");
    }

    // Nothing means the worker has no recipe row; an error means the store could not answer.
    Result<std::optional<std::string>> read_recipe_text() {
        auto statement = TRY(m_connection.prepare("SELECT recipe_json FROM worker_recipes WHERE worker_id=?1"));
        TRY(statement.bind_all(m_worker.id));
        if (!TRY(statement.step()))
            return std::optional<std::string>{};
        return std::optional<std::string>(TRY(statement.row().text(0)));
    }

    // Gives an index, not a pointer, because a later insertion into m_steps can move its elements.
    // Switched-off steps are found too.
    std::optional<size_t> first_step_of_type(std::string_view display_type) const {
        for (size_t index = 0; index < m_steps.size(); ++index)
            if (m_steps[index].display_type == display_type)
                return index;
        return std::nullopt;
    }

    // The message stage must be handled first, because the approval is placed behind a message
    // step that may only just have been added. With four steps from actions and none of them a
    // message, the message lands at 4 and the approval at 5.
    Result<> add_recipe_stage_steps(const records::TaskRecipe& recipe) {
        const records::RecipeStage* message_stage = nullptr;
        const records::RecipeStage* approval_stage = nullptr;
        // The first stage of each capability wins; later ones of the same capability add nothing.
        // The pointers refer into the recipe, which stays unchanged during this call.
        for (const records::RecipeStage& stage : recipe.stages) {
            if (!message_stage && stage.capability_id == "content.prepare_message")
                message_stage = &stage;
            if (!approval_stage && stage.capability_id == "approval.request")
                approval_stage = &stage;
        }
        if (message_stage) {
            // Both ids matter later: when a draft drops this step, activation looks for open
            // questions under each of its stage ids.
            std::vector<std::string> stage_ids = {message_stage->id, "prepare-seller-message"};
            // A message step made from an action keeps its id, title and settings and only has its
            // stage ids replaced, so the plan does not gain a second message for the same stage.
            if (auto index = first_step_of_type(records::step_types::prepare_message.id())) {
                m_steps[*index].recipe_stage_ids = std::move(stage_ids);
            } else {
                steps::PlanStepParts parts;
                parts.id = "plan-stage-" + message_stage->id;
                parts.step_type = records::step_types::prepare_message.id();
                parts.title = "Prepare a seller message";
                parts.description = "Tovik prepares a grounded draft for you to review.";
                parts.configuration_summary = "Nothing is sent automatically";
                parts.configuration = {{"intent", "Ask the seller a concise question"}};
                parts.enabled = true;
                parts.order = next_order();
                parts.recipe_stage_ids = std::move(stage_ids);
                TRY(append(std::move(parts)));
            }
        }
        if (approval_stage) {
            // Searched again, since the block above may have added the message.
            auto message = first_step_of_type(records::step_types::prepare_message.id());
            steps::PlanStepParts parts;
            parts.id = "plan-stage-" + approval_stage->id;
            parts.step_type = records::step_types::wait_approval.id();
            parts.title = "Ask before continuing";
            parts.description = "Tovik pauses before any important action.";
            // The approval step governs a message: it pauses on the draft a message step
            // hands it. A recipe that asks for approval without any message to govern (an
            // online form, a report) keeps the step in its plan but switched off, since
            // switched on it could never pass the plan's check nor run.
            parts.configuration_summary = message ? "Always ask me first" : "Turned off";
            parts.configuration = nlohmann::json::object();
            // A switched-off message also switches off the approval, which would have no draft to
            // pause on.
            parts.enabled = message ? m_steps[*message].enabled : false;
            parts.order = message ? static_cast<int64_t>(*message + 1) : next_order();
            parts.recipe_stage_ids = {approval_stage->id};
            // Built before m_steps is touched, so a failure here leaves the list as it was.
            records::ResponsibilityPlanStep step =
                TRY(steps::build_responsibility_plan_step(m_connection, m_worker, std::move(parts)));
            if (message)
                m_steps.insert(m_steps.begin() + static_cast<std::ptrdiff_t>(*message + 1), std::move(step));
            else
                m_steps.push_back(std::move(step));
        }
        return {};
    }

    store::Database& m_connection;
    const records::Worker& m_worker;
    // Loaded once at construction; map_known_action takes titles and descriptions from it.
    std::vector<steps::PlanStepType> m_types;
    // Must stay unchanged while map_actions runs, which holds references into it, and is needed
    // again for the final identity check.
    std::vector<records::WorkerStep> m_actions;
    // In plan order. Later code relies on positions here, not on the order stored in each step.
    std::vector<records::ResponsibilityPlanStep> m_steps;
};

}  // namespace

Result<records::ResponsibilityPlanDefinition> build_initial_worker_plan(store::Database& connection,
                                                                        const records::Worker& worker) {
    // The marketing plan bypasses the builder, so none of the mappings or recipe handling above
    // apply to it.
    if (worker.template_id == "marketing-assistant")
        return build_marketing_assistant_plan(connection, worker);
    return InitialPlanBuilder(connection, worker).build();
}

}  // namespace tovik::workers
