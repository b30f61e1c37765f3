#pragma once
// What each group of workspace commands adds to the command table, and the frame every
// one of them shares. Within the area only; `commands.h` is the area's front door.

#include <string>

#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/invoke_call.h"
#include "store/sqlite/database.h"
#include "store/sqlite/transaction.h"
#include "support/result.h"
#include "workspace/record_table.h"
#include "workspace/workspace_store.h"

namespace tovik::workspace {

// A workspace command's work: reads its arguments (the first refusal is the answer, before
// anything else runs), checks its texts, and only then opens the store through
// open_workspace_database with `upgrade`.
using WorkspaceWork = Result<platform::shell::AnswerBody> (*)(const ipc::CommandArgs& args,
                                                              const StoreUpgrade& upgrade);

// Adds `work` as a synchronous command named `name`.
void add_workspace_command(ipc::CommandTable& table, std::string name, WorkspaceWork work,
                           const StoreUpgrade& upgrade);

// Runs `writes` (a command's statements and the read of its answer) on `connection` in one
// immediate transaction, committed only when every one of them succeeds: a call that
// answers an error leaves nothing of what it wrote, and one that answers a record has
// stored all of it. Requires: no open transaction on `connection`.
template <class Writes>
Result<platform::shell::AnswerBody> in_one_transaction(store::Database& connection, Writes&& writes) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    platform::shell::AnswerBody answer = TRY(writes());
    TRY(transaction.commit());
    return answer;
}

// An entity named by the two texts `entityType` and `entityId`, both required and trimmed
// (labels "entity_type" and "entity_id"), for the commands that take nothing else.
struct EntityRef {
    std::string type;
    std::string id;
};
Result<EntityRef> read_entity_ref(const ipc::CommandArgs& args);

// The rows of `record`'s table in the workspace `workspaceId` (required), narrowed by each
// of `projectId`, `entityType` and `entityId` that is given and not blank, each on its own,
// in `order` (an ORDER BY list): the list of reminders and of checklists.
Result<platform::shell::AnswerBody> list_in_workspace(const ipc::CommandArgs& args, const StoreUpgrade& upgrade,
                                                      const RecordTable& record, std::string_view order);

// Workspaces, projects, assets and timeline events.
void register_container_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Tags and the tags put on entities.
void register_tag_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Locations and the locations tied to entities.
void register_location_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Saved views.
void register_saved_view_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Status definitions and the one current status of an entity.
void register_status_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Links between entities and the resources attached to one.
void register_link_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Reminders.
void register_reminder_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Checklists and their items.
void register_checklist_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Templates, checklist templates and their items.
void register_template_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// Integrations and automation rules.
void register_automation_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);
// The cache of imported conversation threads.
void register_thread_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade);

}  // namespace tovik::workspace
