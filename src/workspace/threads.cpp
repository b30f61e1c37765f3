// The local cache of conversation threads imported from outside chat services. Only thread
// rows are written here; turns and sync audits are listed as the store holds them.

#include <cstdint>
#include <string>

#include "support/crypto.h"
#include "support/text.h"
#include "workspace/command_groups.h"
#include "workspace/record_helpers.h"
#include "workspace/record_kinds.h"

namespace tovik::workspace {
namespace {

using platform::shell::AnswerBody;

// The same remote thread always has the same local id, derived from the texts as sent.
std::string cached_thread_id(const std::string& service, const std::string& remote_thread_id) {
    return "thread_" + support::sha1_hex(service + ":" + remote_thread_id);
}

// The texts are trimmed only to decide whether they are blank; they are stored as sent.
Result<AnswerBody> upsert_cached_thread_metadata(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto service = TRY(args.required<std::string>("service"));
    auto remote_thread_id = TRY(args.required<std::string>("remoteThreadId"));
    auto title = TRY(args.required<std::string>("title"));
    if (support::is_blank(service) || support::is_blank(remote_thread_id) || support::is_blank(title))
        return fail("service, remote_thread_id, and title are required");
    auto connection = TRY(open_workspace_database(upgrade));
    auto id = cached_thread_id(service, remote_thread_id);
    const std::int64_t now = TRY(workspace_now_ms());
    const RecordValues record{id, service, remote_thread_id, title, now, std::string("imported"), FieldValue()};
    TRY(insert_record(connection, cached_thread_record, record,
                      "ON CONFLICT(service, remote_thread_id) DO UPDATE SET title = excluded.title, "
                      "last_updated = excluded.last_updated"));
    return record_answer(cached_thread_record, record);
}

Result<AnswerBody> list_cached_threads(const ipc::CommandArgs&, const StoreUpgrade& upgrade) {
    auto connection = TRY(open_workspace_database(upgrade));
    return list_answer(connection, cached_thread_record,
                       "SELECT " + select_list(cached_thread_record) +
                           " FROM threads ORDER BY last_updated DESC, id DESC");
}

Result<AnswerBody> list_turns_for_thread(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto thread_id = TRY(args.required<std::string>("threadId"));
    auto connection = TRY(open_workspace_database(upgrade));
    return list_answer(connection, thread_turn_record,
                       "SELECT " + select_list(thread_turn_record) +
                           " FROM turns WHERE thread_id = ?1 ORDER BY created_at ASC, id ASC",
                       thread_id);
}

// The 20 newest; audits of one time have no order between them.
Result<AnswerBody> list_sync_audits(const ipc::CommandArgs& args, const StoreUpgrade& upgrade) {
    auto thread_id = TRY(args.required<std::string>("threadId"));
    auto connection = TRY(open_workspace_database(upgrade));
    return list_answer(connection, thread_selection_record,
                       "SELECT thread_id, remote_thread_id, COALESCE(selected_by, ''), COALESCE(visible_tail_score, 0),"
                       " COALESCE(selected_turns, 0), COALESCE(all_turns, 0), COALESCE(current_branch_turns, 0),"
                       " last_source_node_id, created_at FROM sync_audits WHERE thread_id = ?1"
                       " ORDER BY created_at DESC LIMIT 20",
                       thread_id);
}

}  // namespace

void register_thread_commands(ipc::CommandTable& table, const StoreUpgrade& upgrade) {
    add_workspace_command(table, "upsert_cached_thread_metadata", upsert_cached_thread_metadata, upgrade);
    add_workspace_command(table, "list_cached_threads", list_cached_threads, upgrade);
    add_workspace_command(table, "list_turns_for_thread", list_turns_for_thread, upgrade);
    add_workspace_command(table, "list_sync_audits", list_sync_audits, upgrade);
}

}  // namespace tovik::workspace
