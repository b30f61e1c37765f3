// Integrations and automation rules of a workspace: records only. No rule is ever run, so
// automation_runs stays empty.

#include <cstdint>
#include <optional>
#include <string>

#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// An integration needs one INSERT and touches no other table, so it runs without
// in_one_transaction. Every argument is read before any text is checked, so a missing kind is
// reported ahead of a blank name.
Result<AnswerBody> create_integration(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto name_arg = TRY(args.required<std::string>("name"));
    auto kind_arg = TRY(args.required<std::string>("kind"));
    auto status_arg = TRY(args.optional<std::string>("status"));
    auto config_arg = TRY(args.optional<std::string>("configJson"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto name = TRY(required_workspace_text(name_arg, "name"));
    auto kind = TRY(required_workspace_text(kind_arg, "kind"));
    // A missing status and a blank one both end as "available", because optional_workspace_text
    // gives no value for either. Any other text is kept as the status without being compared to a
    // list.
    auto status = optional_workspace_text(status_arg).value_or("available");
    // The config stays text from here to the store: it is not parsed, so this command does not
    // refuse malformed JSON.
    auto config = optional_workspace_text(config_arg);
    // One clock reading fills both time columns, so a fresh record has equal creation and update
    // times.
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("integration"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The values are positional and must follow the column order of integration_record. The insert
    // and the answer both use this list, so a swapped pair would be stored and answered wrongly
    // alike.
    const RecordValues record{id, workspace_id, name, kind, status, field(config), now, now};
    TRY(insert_record(connection, integration_record, record));
    return record_answer(integration_record, record);
}

Result<AnswerBody> list_integrations(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The id settles the order of integrations that share a name, which keeps repeated listings
    // stable.
    return list_answer(connection, integration_record,
                       "SELECT " + select_list(integration_record) +
                           " FROM integrations WHERE workspace_id = ?1 ORDER BY name ASC, id ASC",
                       workspace_id);
}

// Stores a rule under a workspace and, if one is named, a project. The trigger and action types
// need only be non-blank texts; this function compares them with no list of known ones.
Result<AnswerBody> create_automation_rule(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto project_arg = TRY(args.optional<std::string>("projectId"));
    auto name_arg = TRY(args.required<std::string>("name"));
    auto trigger_arg = TRY(args.required<std::string>("triggerType"));
    auto action_arg = TRY(args.required<std::string>("actionType"));
    auto enabled = TRY(args.optional<bool>("enabled"));
    auto config_arg = TRY(args.optional<std::string>("configJson"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    // A blank project id becomes null rather than empty text, so the rule then counts as belonging
    // to no project.
    auto project_id = optional_workspace_text(project_arg);
    auto name = TRY(required_workspace_text(name_arg, "name"));
    auto trigger_type = TRY(required_workspace_text(trigger_arg, "trigger_type"));
    auto action_type = TRY(required_workspace_text(action_arg, "action_type"));
    auto config = optional_workspace_text(config_arg);
    const std::int64_t now = TRY(workspace_now_ms());
    auto id = TRY(new_workspace_record_id("rule"));
    auto connection = TRY(open_workspace_database(upgrade));
    // The enabled flag is stored as an integer: a missing argument gives 1, true gives 1 and only
    // an explicit false gives 0. The listing sorts on that number. As with integrations, the order
    // of values must match the record's columns.
    const RecordValues record{id,
                              workspace_id,
                              field(project_id),
                              name,
                              trigger_type,
                              action_type,
                              std::int64_t{enabled.value_or(true) ? 1 : 0},
                              field(config),
                              now,
                              now};
    TRY(insert_record(connection, automation_rule_record, record));
    return record_answer(automation_rule_record, record);
}

// Enabled rules first, then the most recently updated.
Result<AnswerBody> list_automation_rules(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto workspace_arg = TRY(args.required<std::string>("workspaceId"));
    auto workspace_id = TRY(required_workspace_text(workspace_arg, "workspace_id"));
    auto connection = TRY(open_workspace_database(upgrade));
    // Only the workspace narrows the list, so rules tied to a project appear beside those without
    // one. Sorting enabled in descending order puts the 1 rows ahead of the 0 rows.
    return list_answer(connection, automation_rule_record,
                       "SELECT " + select_list(automation_rule_record) +
                           " FROM automation_rules WHERE workspace_id = ?1 ORDER BY enabled DESC, updated_at DESC, id DESC",
                       workspace_id);
}

}  // namespace

// These names are what callers use to reach the commands, so renaming one here breaks its callers
// even though the code still compiles.
void register_automation_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "create_integration", create_integration, upgrade);
    add_workspace_command(table, "list_integrations", list_integrations, upgrade);
    add_workspace_command(table, "create_automation_rule", create_automation_rule, upgrade);
    add_workspace_command(table, "list_automation_rules", list_automation_rules, upgrade);
}

}  // namespace tovik::workspace
