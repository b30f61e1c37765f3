/*
 * Exports a task by first choosing the actions its plan names and giving them portable ids, then
 * converting the interface, the actions and the plan against those ids. One conversion state runs
 * through the action and plan stages and gathers the setup requirements, so they are copied to the
 * release only after both. The digest is taken once that content is final, and the run count is
 * added last because the digest does not cover it.
 */
#include "library/portable_task_export.h"

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "library/create_items_export.h"
#include "library/export_conversion.h"
#include "library/portable_values.h"
#include "library/reusable_inputs.h"
#include "records/engine/json_forms.h"
#include "support/crypto.h"
#include "steps/plan_step_builder.h"
#include "workers/packages/package_portability.h"
#include "workers/readiness/run_step_checks.h"

namespace tovik::library {

// Every element and the order of the keys inside each is part of the digest.
std::string release_source_digest(const library::ReleaseSource& source,
                                  const std::optional<records::CallableVersionPin>& source_pin,
                                  library::InputRecords input_records, const library::ExportedRelease& release) {
    // A JSON array joined by hand: plan version "v1" with no pin and records left out starts as
    // ["v1",null,false, and the plan follows. The counts, the plan version number and `children`
    // of the release are not in it, so changing those leaves the digest as it was.
    std::string text = "[";
    text += records::write_text(source.plan_version_id);
    text += ',';
    text += records::write_text(source_pin);
    text += ',';
    text += records::write_text(input_records == library::InputRecords::included);
    text += ',';
    text += records::write_text(release.plan);
    text += ',';
    text += records::write_text(release.steps);
    text += ',';
    text += records::write_text(release.setup_requirements);
    text += ',';
    text += records::write_text(release.reusable_interface);
    text += ']';
    return support::sha256_hex(text);
}

namespace {

// Counts the inputs that had a default and, without input records, removes the defaults:
// an input whose default is withheld must then be given by every caller.
int64_t withhold_input_defaults(records::Interface& interface, library::InputRecords input_records) {
    // The count is the same in both modes. Of three inputs with two defaults it is 2; when records
    // are left out, those two become required and the third keeps its own flag.
    int64_t with_default = 0;
    for (records::InputPort& input : interface.inputs) {
        if (!input.default_value)
            continue;
        ++with_default;
        if (input_records == library::InputRecords::left_out) {
            input.default_value.reset();
            input.required = true;
        }
    }
    return with_default;
}

// Makes the plan shareable in place and adds the setup kinds of left-out fields to
// `setup_requirements`, which is why it must run before those are copied to the release. After a
// failure the plan is partly cleaned.
Result<> clean_plan(records::ResponsibilityPlanDefinition& plan, const library::ActionIdentities& portable_ids,
                    library::InputRecords input_records, library::SetupRequirements& setup_requirements) {
    plan.worker_id = "portable";
    plan.title.clear();
    plan.validation_messages.clear();
    int64_t number = 0;
    for (records::ResponsibilityPlanStep& step : plan.steps) {
        // Counted from 1 over all plan steps, so a refusal in the second step reads "Task step 2
        // cannot be shared because ...".
        ++number;
        // Runs before the portability check, so items that are withheld anyway are not what gets
        // the step refused.
        if (input_records == library::InputRecords::left_out)
            library::strip_create_items_for_export(step.display_type, step.configuration);
        auto cleaned = library::check_value_is_portable(step.configuration, setup_requirements);
        if (!cleaned)
            return fail("Task step " + std::to_string(number) + " cannot be shared because " + cleaned.error() + ".");
        step.configuration = std::move(*cleaned);
        std::vector<std::string> renamed;
        // An id with no portable name is dropped, not refused: if only "a" was exported, as
        // "step-1", then "a" and "x" become just "step-1".
        for (const std::string& id : step.worker_step_ids)
            if (auto found = portable_ids.find(id); found != portable_ids.end())
                renamed.push_back(found->second);
        step.worker_step_ids = std::move(renamed);
        step.latest_status.reset();
        step.latest_run_id.reset();
        step.latest_result_id.reset();
        step.unresolved_clarification_id.reset();
    }
    return {};
}

// Two different sentences ask for a website sign-in; either one counts.
bool has_website_setup(const library::SetupRequirements& setup) {
    return setup.contains(std::string(steps::k_connect_website_setup)) ||
           setup.contains(std::string(steps::k_connect_website_node_setup));
}

// What the plan step asks to be set up on a copy installed from the release, which starts
// with nothing connected: what it asks for on the publisher's device, and what its type
// asks for (a website sign-in, an AI account) that the publisher's device has connected.
// A step whose actions need a browser asks for a website sign-in whatever its type. So the
// release asks for the same setup whichever device it was saved on.
void add_setup_of_installed_copy(const records::ResponsibilityPlanStep& step, std::span<const records::WorkerStep> kept,
                                 library::SetupRequirements& setup) {
    // These go in first so that the checks below see a sign-in the step already asks for. `setup`
    // is shared by all plan steps, so one added for an earlier step counts as well.
    setup.insert(step.setup_requirements.begin(), step.setup_requirements.end());
    // The general website sentence is added only while neither form is present; other sentences go
    // in regardless, and the set drops duplicates.
    for (std::string& sentence : steps::setup_requirements_with_nothing_connected(step.display_type))
        if (sentence != steps::k_connect_website_setup || !has_website_setup(setup))
            setup.insert(std::move(sentence));
    if (has_website_setup(setup))
        return;
    // Actions are tested one at a time, and the first that needs a browser settles it. The ids
    // compared are the local ones, so `step` must come from the source plan, before `clean_plan`
    // renames them.
    for (const records::WorkerStep& action : kept)
        if (std::ranges::find(step.worker_step_ids, action.id) != step.worker_step_ids.end() &&
            !workers::runs_without_browser(std::span(&action, 1))) {
            setup.emplace(steps::k_connect_website_setup);
            return;
        }
}

}  // namespace

Result<library::ExportedRelease> export_portable_task(store::Database& connection, const records::Worker& task,
                                                      library::InputRecords input_records,
                                                      const std::optional<records::CallableVersionPin>& source_pin,
                                                      const library::ReleaseSource& source) {
    // Collected from the whole plan first, because the actions are then filtered and numbered in
    // source order, not in the order the plan names them.
    std::set<std::string, std::less<>> named;
    for (const records::ResponsibilityPlanStep& step : source.plan.steps)
        named.insert(step.worker_step_ids.begin(), step.worker_step_ids.end());
    std::vector<records::WorkerStep> kept;
    library::ActionIdentities portable_ids;
    for (const records::WorkerStep& step : source.steps) {
        if (!named.contains(step.id))
            continue;
        kept.push_back(step);
        // The size is read after the push, so numbering starts at 1 and skipped actions leave no
        // gap: from "a", "b", "c" with "b" unnamed, "a" is "step-1" and "c" is "step-2".
        portable_ids.emplace(step.id, "step-" + std::to_string(kept.size()));
    }

    library::ExportedRelease release;
    release.plan_version_number = source.plan_version_number;
    if (source.reusable_interface) {
        // A copy, so withholding defaults leaves the source's interface intact.
        records::Interface interface = *source.reusable_interface;
        release.input_default_count = withhold_input_defaults(interface, input_records);
        release.reusable_interface = TRY(library::check_reusable_inputs_in_release(interface, portable_ids));
    }

    ExportConversionState conversion{.input_records = input_records};
    for (const records::ResponsibilityPlanStep& step : source.plan.steps)
        add_setup_of_installed_copy(step, kept, conversion.setup_requirements);
    release.steps = TRY(convert_actions_for_export(kept, conversion));
    release.input_record_count = conversion.user_item_count;
    release.input_records_left_out = conversion.user_items_left_out;

    release.plan = source.plan;
    TRY(clean_plan(release.plan, portable_ids, input_records, conversion.setup_requirements));
    // The set's fixed order makes the digest independent of the order in which requirements were
    // found.
    release.setup_requirements.assign(conversion.setup_requirements.begin(), conversion.setup_requirements.end());
    // Needs the final plan, steps, setup requirements and interface; changing one of them after
    // this point would leave the digest stale.
    release.digest = release_source_digest(source, source_pin, input_records, release);

    std::vector<workers::ExpectedAction> expected;
    // Both lists are in the same order, so an index pairs an action's local id with its exported
    // type and settings: `kept[0]` goes with "step-1".
    for (size_t index = 0; index < release.steps.size() && index < kept.size(); ++index)
        expected.push_back({kept[index].id, release.steps[index].step_type, release.steps[index].config});
    release.completed_with_release_settings =
        TRY(workers::count_runs_matching_actions(connection, task.id, source.plan_version_id, expected));
    return release;
}

}  // namespace tovik::library
