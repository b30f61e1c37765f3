/*
 * Decides whether a task may start by walking its enabled steps in position order.
 * `check_task_starting_action` first looks for the earliest step that needs a website: if there is
 * one, it must open a page with a usable address, and if there is none, the steps must run locally
 * or, where permitted, include a task call. A second walk then looks for website steps that follow
 * a browser-using repeated group without a page being opened in between. The first problem found
 * is returned as the sentence for the user.
 */
#include "workers/readiness/starting_action.h"

#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "steps/step_config_validation.h"
#include "support/url.h"
#include "workers/readiness/run_step_checks.h"
#include "workers/schedules/schedule_values.h"

namespace tovik::workers {

namespace {

// Whether a repeated group's body acts on websites.
bool is_browser_repeat(const records::WorkerStep& step) {
    if (step.step_type != records::step_types::repeat_items)
        return false;
    auto settings = json::parse(step.config_json);
    // Settings that cannot be read make the group count as not using the browser; this function
    // only classifies, and reports no error.
    if (!settings || !settings->is_object())
        return false;
    const nlohmann::json& body = member_or_null(*settings, "bodySteps");
    // Looks one level deep, at each body element's own type. Elements without a string type are
    // passed over, since `get_ref` would throw on them.
    return body.is_array() && std::ranges::any_of(body, [](const nlohmann::json& element) {
               const nlohmann::json& type = member_or_null(element, "stepType");
               return type.is_string() && records::is_website_step_type(type.get_ref<const std::string&>());
           });
}

// The enabled steps by position, equal positions in list order.
std::vector<const records::WorkerStep*> enabled_in_order(std::span<const records::WorkerStep> steps) {
    std::vector<const records::WorkerStep*> enabled;
    for (const records::WorkerStep& step : steps)
        if (step.is_enabled)
            enabled.push_back(&step);
    std::ranges::stable_sort(enabled, {}, &records::WorkerStep::position);
    return enabled;
}

}  // namespace

bool step_needs_website(const records::WorkerStep& step) {
    return records::is_website_step_type(step.step_type) || is_browser_repeat(step);
}

Result<> check_open_page_start(const records::WorkerStep& step) {
    // The general settings check runs first and its error gets the step's label in front; the
    // tests below then look only at the address.
    if (auto checked = steps::validate_step_config(step); !checked)
        return fail(step.label + ": " + checked.error());
    auto settings = json::parse(step.config_json);
    if (!settings)
        return fail("The starting page has unreadable settings.");
    const nlohmann::json& url = member_or_null(*settings, "url");
    if (!url.is_string())
        return fail("Choose a starting page before opening this task's browser.");
    auto parsed = support::Url::parse(url.get_ref<const std::string&>());
    if (!parsed)
        return fail("Choose a complete starting page address.");
    // An address can parse and still be refused here: an ftp scheme, an empty host, or a user name
    // or password inside it.
    if ((parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->hostname().empty() ||
        parsed->has_credentials())
        return fail("Choose an http or https starting page without embedded credentials.");
    return {};
}

Result<> check_task_starting_action(std::span<const records::WorkerStep> steps, CallTaskStart call_task_start) {
    std::vector<const records::WorkerStep*> enabled = enabled_in_order(steps);
    auto first_website = std::ranges::find_if(enabled, [](const records::WorkerStep* step) {
        return step_needs_website(*step);
    });
    if (first_website != enabled.end()) {
        // A repeated group with website actions in its body also counts as the first website step,
        // so it too needs an open-page step before it.
        if ((*first_website)->step_type != records::step_types::open_page)
            return fail("Add an enabled Open a website step before \u201c" + (*first_website)->label +
                        "\u201d so this task starts on the right page.");
        TRY(check_open_page_start(**first_website));
    } else {
        // Any enabled task call satisfies this, at whatever position, and the local check is then
        // skipped. With `refused`, each enabled step has to pass that check.
        bool starts_with_call = call_task_start == CallTaskStart::allowed &&
                                std::ranges::any_of(enabled, [](const records::WorkerStep* step) {
                                    return step->step_type == records::step_types::call_task;
                                });
        // `runs_without_browser` takes a contiguous span of steps while `enabled` holds pointers,
        // so the steps are copied. With nothing enabled the copy is empty and the check answers
        // false, which refuses an empty task.
        std::vector<records::WorkerStep> local;
        for (const records::WorkerStep* step : enabled)
            local.push_back(*step);
        if (!starts_with_call && !runs_without_browser(local))
            return fail("This workflow has no supported starting action. Review its enabled steps before running.");
    }
    // The browser-using group met since the last opened page, or null. Open page, group, website
    // step is refused at the third step; open page, group, open page, website step passes. Local
    // steps in between leave the memory as it is.
    const records::WorkerStep* remembered_repeat = nullptr;
    for (const records::WorkerStep* step : enabled) {
        if (step->step_type == records::step_types::open_page) {
            remembered_repeat = nullptr;
            continue;
        }
        if (!step_needs_website(*step))
            continue;
        // Tested before the group below is remembered, so a second browser-using group right after
        // a first one is refused as well.
        if (remembered_repeat)
            return fail("\u201c" + step->label + "\u201d needs a new Open a website action after \u201c" +
                        remembered_repeat->label +
                        "\u201d. A browser repeat does not return a stable page context. Add an explicit outer "
                        "navigation, or keep this browser action inside the repeated group.");
        if (is_browser_repeat(*step))
            remembered_repeat = step;
    }
    return {};
}

}  // namespace tovik::workers
