/*
 * Collects what a portable task may do and which sites it touches, and presents that one
 * collection in two forms: plain labels for people, and the scope a release declares. Both public
 * functions start from the same scan of the root task and the children it calls, so the two forms
 * cover the same steps. The scan adds each counted step to shared sets, from its type and from the
 * web addresses in its settings.
 */
#include "workers/packages/task_permissions.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "support/url.h"
#include "task_calls/websites/website_permissions.h"
#include "workers/schedules/schedule_values.h"

namespace tovik::workers {

namespace {

// Ordered sets drop repeats and keep the values in byte order, so the results do not depend on the
// order in which steps are scanned.
struct Permissions {
    std::set<std::string> abilities;
    std::set<std::string> websites;
    std::set<std::string> origins;
    std::set<std::string> capabilities;
};

// The first matching group wins, so the page-reading types are settled before the website-changing
// test. A type that no group knows falls through to the last label, so each type yields exactly
// one ability.
std::string_view ability_of(std::string_view step_type) {
    for (records::StepType reading :
         {records::step_types::open_page, records::step_types::wait, records::step_types::scroll,
          records::step_types::extract_text, records::step_types::extract_links, records::step_types::check_session})
        if (step_type == reading)
            return "Read websites";
    if (records::is_website_changing_step_type(step_type))
        return "Interact with websites after approval";
    if (step_type == records::step_types::save_result)
        return "Save findings locally";
    if (step_type == records::step_types::capture_screenshot)
        return "Save website screenshots locally";
    if (step_type == records::step_types::read_job_postings)
        return "Read job websites";
    if (step_type == records::step_types::submit_job_applications)
        return "Submit reviewed job applications";
    for (records::StepType drafting :
         {records::step_types::prepare_job_applications, records::step_types::prepare_tailored_resumes,
          records::step_types::prepare_tailored_cover_letters, records::step_types::prepare_marketplace_messages})
        if (step_type == drafting)
            return "Prepare drafts using configured services";
    return "Process task data on this device";
}

// A value that is not text or does not parse as a URL is skipped without an error. The host is
// recorded for any scheme when it is not empty, the origin only for http and https, so one address
// can add a website without adding an origin.
void add_address(Permissions& permissions, const nlohmann::json& value) {
    if (!value.is_string())
        return;
    auto url = support::Url::parse(value.get_ref<const std::string&>());
    if (!url)
        return;
    if (std::string host = url->hostname(); !host.empty())
        permissions.websites.insert(host);
    if (url->scheme() == "http" || url->scheme() == "https")
        permissions.origins.insert(url->origin());
}

// Used for a top-level step and for a step inside a repeat group alike. Settings may hold an
// address in three places, the last of them nested under `locators`.
void add_entry(Permissions& permissions, std::string_view step_type, const nlohmann::json& config) {
    permissions.abilities.insert(std::string(ability_of(step_type)));
    permissions.capabilities.insert(std::string(task_calls::release_capability_for_step_type(step_type)));
    add_address(permissions, member_or_null(config, "url"));
    add_address(permissions, member_or_null(config, "sourceUrl"));
    add_address(permissions, member_or_null(member_or_null(config, "locators"), "pageOrigin"));
}

// A step counts as planned when at least one enabled plan step lists its portable id; being
// enabled itself is tested separately by the caller.
bool is_planned(const records::PortableMarketplaceTask& task, const records::PortableMarketplaceStep& step) {
    return std::ranges::any_of(task.plan.steps, [&](const records::ResponsibilityPlanStep& plan_step) {
        return plan_step.enabled &&
               std::ranges::find(plan_step.worker_step_ids, step.portable_id) != plan_step.worker_step_ids.end();
    });
}

void scan_task(Permissions& permissions, const records::PortableMarketplaceTask& task) {
    for (const records::PortableMarketplaceStep& step : task.steps) {
        if (!step.enabled || !is_planned(task, step))
            continue;
        // The list of allowed origins counts as sites the step reaches, in addition to the
        // addresses in its other settings.
        if (const nlohmann::json& allowed = member_or_null(step.config, "allowedWebsiteOrigins"); allowed.is_array())
            for (const nlohmann::json& origin : allowed)
                add_address(permissions, origin);
        add_entry(permissions, step.step_type, step.config);
        if (step.step_type != records::step_types::repeat_items)
            continue;
        // Body steps are not looked up in the plan by id; they count because their group does.
        if (const nlohmann::json& body = member_or_null(step.config, "bodySteps"); body.is_array())
            for (const nlohmann::json& element : body) {
                const nlohmann::json& type = member_or_null(element, "stepType");
                // An entry without a text type still gets an ability and a capability, under the
                // name "unsupported". The conditional makes a temporary string, which lives until
                // the call ends, so the view passed on stays valid.
                add_entry(permissions, type.is_string() ? type.get_ref<const std::string&>() : "unsupported",
                          member_or_null(element, "config"));
            }
    }
}

// The call targets of the root's enabled call steps that carry out one of its enabled
// portable steps.
std::set<std::string> call_targets(const records::PortableMarketplaceTask& task) {
    std::set<std::string> targets;
    for (const records::ResponsibilityPlanStep& plan_step : task.plan.steps) {
        if (!plan_step.enabled || plan_step.display_type != records::step_types::call_task)
            continue;
        bool carries_enabled_step = std::ranges::any_of(plan_step.worker_step_ids, [&](const std::string& id) {
            return std::ranges::any_of(task.steps, [&](const records::PortableMarketplaceStep& step) {
                return step.enabled && step.portable_id == id;
            });
        });
        // The target is read from the plan step's configuration, not from the portable step's
        // settings; anything but text there is ignored.
        const nlohmann::json& target = member_or_null(member_or_null(plan_step.configuration, "target"), "taskId");
        if (carries_enabled_step && target.is_string())
            targets.insert(target.get<std::string>());
    }
    return targets;
}

// An empty set becomes an empty JSON array, not null.
nlohmann::json sorted(const std::set<std::string>& values) { return nlohmann::json(std::vector(values.begin(), values.end())); }

// Children are named by their place, counted from 1: the target "child-2" selects `children[1]`.
// Reordering the children therefore changes which one a call means. A child that no counted call
// targets adds nothing, and a target beyond the last child matches nothing.
Permissions scan_with_called_children(const records::PortableMarketplaceTask& task) {
    Permissions permissions;
    scan_task(permissions, task);
    const std::set<std::string> targets = call_targets(task);
    for (size_t i = 0; i < task.children.size(); ++i)
        if (targets.contains("child-" + std::to_string(i + 1)))
            scan_task(permissions, task.children[i]);
    return permissions;
}

}  // namespace

records::ReleaseScope derive_release_scope(const records::PortableMarketplaceTask& task) {
    Permissions permissions = scan_with_called_children(task);
    // The parentheses matter: with braces, `std::vector` would deduce a vector holding two
    // iterators instead of the strings between them. Origins go into the first field and
    // capabilities into the second.
    return records::ReleaseScope{std::vector(permissions.origins.begin(), permissions.origins.end()),
                                 std::vector(permissions.capabilities.begin(), permissions.capabilities.end())};
}

nlohmann::json derive_task_permissions(const records::PortableMarketplaceTask& task) {
    Permissions permissions = scan_with_called_children(task);
    return {{"abilities", sorted(permissions.abilities)},
            {"websites", sorted(permissions.websites)},
            {"origins", sorted(permissions.origins)}};
}

}  // namespace tovik::workers
