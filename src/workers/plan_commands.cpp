/*
 * Connects named commands from the interface to the plan editor, activation, upgrade and template
 * functions. A handler reads its arguments by name, opens a database connection of its own where
 * the function takes one, calls that function and turns the result into an answer; the first
 * failure ends the command and is returned as its error. Arguments are read before the connection
 * is opened, so a malformed request is refused without touching the store. The handlers share no
 * state, and registration at the end ties each to its command name.
 */
#include "workers/plan_commands.h"

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "records/engine/json_forms.h"
#include "records/workers/plan_draft_inputs.h"
#include "records/workers/plan_version.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/connection.h"
#include "workers/editor/browser_plan_changes.h"
#include "workers/editor/compatible_steps.h"
#include "workers/editor/custom_step_builder.h"
#include "workers/plans/employer_board_upgrade.h"
#include "workers/plans/plan_activation.h"
#include "workers/editor/plan_editing.h"
#include "workers/templates/templates.h"

namespace tovik::workers {

namespace {

using Args = ipc::CommandArgs;
using Context = ipc::CommandContext;
using Answer = platform::shell::AnswerBody;

// Plan versions, worker details, the step choices and a built step are answered in their
// written text form (keys in declared order); the rollback review, a record of no
// declared form, as a JSON value.

Result<Answer> begin_plan_edit_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    // The connection is new for this command, which meets the editor's requirement that no
    // transaction is open on it. The same holds for the save and cancel commands.
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(begin_plan_edit(connection, worker_id)));
}

Result<Answer> save_plan_draft_command(const Args& args, const Context&) {
    auto input = TRY(args.required<records::SavePlanDraftInput>("input"));
    // The revision is optional: when the caller leaves it out, an empty optional is passed on and
    // the draft is saved without the comparison against later saves.
    auto opened_revision = TRY(args.optional<std::string>("openedRevision"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(save_plan_draft(connection, input, opened_revision)));
}

// There is no record to return after a deletion, so this handler answers with a plain JSON value,
// null, and has a different result type from the others.
Result<nlohmann::json> cancel_plan_edit_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::string draft_version_id = TRY(args.required<std::string>("draftVersionId"));
    auto opened_revision = TRY(args.optional<std::string>("openedRevision"));
    store::Database connection = TRY(store::open_database());
    TRY(cancel_plan_edit(connection, worker_id, draft_version_id, opened_revision));
    return nullptr;
}

// Takes the same input as saving, so the edited steps travel with the request and the editor need
// not save them first in a separate command.
Result<Answer> activate_plan_draft_command(const Args& args, const Context&) {
    auto input = TRY(args.required<records::SavePlanDraftInput>("input"));
    auto opened_revision = TRY(args.optional<std::string>("openedRevision"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(activate_plan_draft(connection, input, opened_revision)));
}

Result<Answer> upgrade_employer_boards_command(const Args& args, const Context&) {
    auto worker_id = TRY(args.required<std::string>("workerId"));
    // The digest is required, so a request that does not say what was reviewed fails before the
    // database is opened.
    auto reviewed_digest = TRY(args.required<std::string>("reviewedDigest"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(upgrade_employer_boards(connection, worker_id, reviewed_digest)));
}

Result<Answer> build_custom_plan_step_command(const Args& args, const Context&) {
    auto input = TRY(args.required<records::BuildCustomPlanStepInput>("input"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(build_custom_plan_step(connection, input)));
}

// The editor's place, its arguments read in their documented order; `between` reads the
// argument that names the step (after the draft, before the steps).
template <class Between>
Result<PlanEditorPlace> read_place(const Args& args, Between&& between) {
    // The order of the reads decides which error a caller sees when several arguments are wrong:
    // with both the step argument and `currentSteps` missing, the step argument is the one
    // reported, if it is required. Connections may be left out, and the place then keeps them
    // absent rather than as an empty list.
    PlanEditorPlace place;
    place.worker_id = TRY(args.required<std::string>("workerId"));
    place.draft_version_id = TRY(args.required<std::string>("draftVersionId"));
    TRY(between());
    place.current_steps = TRY(args.required<std::vector<records::ResponsibilityPlanStep>>("currentSteps"));
    place.current_connections =
        TRY(args.optional<std::vector<records::ResponsibilityNodeConnection>>("currentConnections"));
    return place;
}

Result<Answer> list_compatible_plan_steps_command(const Args& args, const Context&) {
    std::optional<std::string> after_step_id;
    // The lambda writes to the local variable by reference. `read_place` calls it before
    // returning, so the id is filled in by the time the list is requested.
    PlanEditorPlace place = TRY(read_place(args, [&]() -> Result<> {
        after_step_id = TRY(args.optional<std::string>("afterStepId"));
        return {};
    }));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_compatible_plan_steps(connection, place, after_step_id)));
}

Result<Answer> list_compatible_plan_step_replacements_command(const Args& args, const Context&) {
    std::string step_id;
    PlanEditorPlace place = TRY(read_place(args, [&]() -> Result<> {
        // Unlike the position in the command above, the step to replace must be named; there is no
        // default for it.
        step_id = TRY(args.required<std::string>("stepId"));
        return {};
    }));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_compatible_plan_step_replacements(connection, place, step_id)));
}

// Needs neither arguments nor a connection, and the definitions come back as a plain value, so
// there is no failure to pass on.
Result<Answer> list_template_plan_definitions_command(const Args&, const Context&) {
    return ipc::written_answer(list_template_plan_definitions());
}

// The browser-controls window's changes to a task: the new draft in its written form.
Result<Answer> add_picked_step_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::string step_type = TRY(args.required<std::string>("stepType"));
    std::string label = TRY(args.required<std::string>("label"));
    // Read as raw JSON, so no shape is enforced at this point. No connection is opened here
    // either; the called function receives only the values.
    nlohmann::json locator = TRY(args.required<nlohmann::json>("locator"));
    return ipc::written_answer(TRY(add_picked_step(worker_id, step_type, label, locator)));
}

Result<Answer> use_page_for_worker_command(const Args& args, const Context&) {
    std::string worker_id = TRY(args.required<std::string>("workerId"));
    std::string url = TRY(args.required<std::string>("url"));
    return ipc::written_answer(TRY(use_page_for_worker(worker_id, url)));
}

}  // namespace

void register_plan_commands(ipc::CommandTable& table) {
    // The handler parameter is generic because the handlers have two result types, written answers
    // and plain JSON.
    auto add = [&](const char* name, auto work) { table.add(name, ipc::Execution::synchronous, work); };
    // Declares to the table that the command only reads the store. A handler that starts to write
    // must move to `add`, or this declaration becomes untrue.
    auto add_reading = [&](const char* name, auto work) {
        table.add(name, ipc::Execution::synchronous, work, ipc::StoreUse::reads);
    };
    // These names are what callers send, so renaming one here breaks its callers. Beginning an
    // edit is not registered as reading, because it can create a draft.
    add("begin_plan_edit", begin_plan_edit_command);
    add("save_plan_draft", save_plan_draft_command);
    add("cancel_plan_edit", cancel_plan_edit_command);
    add("activate_plan_draft", activate_plan_draft_command);
    add("build_custom_plan_step", build_custom_plan_step_command);
    add_reading("list_compatible_plan_steps", list_compatible_plan_steps_command);
    add_reading("list_compatible_plan_step_replacements", list_compatible_plan_step_replacements_command);
    add_reading("list_template_plan_definitions", list_template_plan_definitions_command);
    add("add_picked_step", add_picked_step_command);
    add("use_page_for_worker", use_page_for_worker_command);
    add("upgrade_employer_boards", upgrade_employer_boards_command);
}

}  // namespace tovik::workers
