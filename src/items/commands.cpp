/*
 * Connects the pages' commands for results, their history, the shortlist, rental checks, message
 * drafts and creative updates to the functions that do the work. A handler reads its arguments, in
 * some cases checks that the caller is the local workspace, opens a store connection of its own
 * where it needs one, and passes on the answer; a step that fails ends it with that failure.
 * Handlers keep no state between calls. register_commands gives each handler its name and its way
 * of running, and has to run before a call can be dispatched to them.
 */
#include "items/commands.h"

#include <nlohmann/json.hpp>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "ipc/interrupted_work.h"
#include "items/listings/buyer_shortlist.h"
#include "items/feed/creative_updates.h"
#include "items/feed/message_draft_actions.h"
#include "items/feed/message_drafts.h"
#include "items/listings/rental_check.h"
#include "items/results/result_history.h"
#include "items/results/worker_results.h"
#include "platform/folders.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"

namespace tovik::items {

// The parameter carries no value and only picks this overload by type. The spec is static because
// callers get a reference to it.
const records::EnumSpec& enum_spec(std::type_identity<HistoryScope>) {
    static const records::EnumSpec spec{"Scope", {"all", "saved", "archived"}};
    return spec;
}

namespace {

using Answer = platform::shell::AnswerBody;

// Results, the history's pages and receipt, the shortlist and a rental check are answered
// in their written text form (keys in declared order).

Result<Answer> list_worker_results(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto worker_id = TRY(args.optional<std::string>("workerId"));
    // Opened after the arguments are read, so a call with bad arguments ends without touching the
    // store.
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(query_worker_results(connection, worker_id, 250, std::nullopt)));
}

Result<nlohmann::json> update_result_state_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    auto is_saved = TRY(args.optional<bool>("isSaved"));
    auto is_dismissed = TRY(args.optional<bool>("isDismissed"));
    // Both flags are handed on as optionals, so one the page left out stays distinct from false.
    // This handler opens no connection of its own.
    TRY(update_result_state(id, is_saved, is_dismissed));
    return nullptr;
}

// Shared by the search and the export, so both take the same filter arguments. The worker and run
// ids may be left out; a call without `query` or `scope` fails.
Result<ResultHistoryFilter> read_filter(const ipc::CommandArgs& args) {
    ResultHistoryFilter filter;
    filter.worker_id = TRY(args.optional<std::string>("workerId"));
    filter.run_id = TRY(args.optional<std::string>("runId"));
    filter.query = TRY(args.required<std::string>("query"));
    filter.scope = TRY(args.required<HistoryScope>("scope"));
    return filter;
}

Result<Answer> search_result_history_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    ResultHistoryFilter filter = TRY(read_filter(args));
    auto before = TRY(args.optional<records::HistoryCursor>("before"));
    // The caller is checked after the arguments but before the store is opened: a page that is
    // turned away costs no connection, and a bad argument is reported first.
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(search_result_history(connection, filter, before)));
}

Result<Answer> export_result_history_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    ResultHistoryFilter filter = TRY(read_filter(args));
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    // Opened before the store, so a folder that cannot be opened ends the export without a
    // connection. The object stays alive until the export has returned, as its path is used there.
    const platform::DownloadsFolder downloads = TRY(platform::DownloadsFolder::open());
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(export_result_history(connection, downloads.path(), filter)));
}

Result<Answer> buyer_shortlist_page_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    ShortlistRequest request;
    request.worker_id = TRY(args.required<std::string>("workerId"));
    request.query = TRY(args.required<std::string>("query"));
    request.saved_only = TRY(args.required<bool>("savedOnly"));
    request.before = TRY(args.optional<records::ShortlistCursor>("before"));
    // Required even when nothing is selected: the page then sends an empty list.
    request.selected_ids = TRY(args.required<std::vector<std::string>>("selectedIds"));
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(buyer_shortlist_page(connection, std::move(request))));
}

Result<nlohmann::json> buyer_price_history_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto result_id = TRY(args.required<std::string>("resultId"));
    auto before = TRY(args.optional<std::int64_t>("before"));
    TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
    store::Database connection = TRY(store::open_database());
    // Answered as a JSON value rather than as written text, so it does not go through
    // written_answer.
    return buyer_price_history_page(connection, result_id, before);
}

Result<Answer> latest_rental_check_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto result_id = TRY(args.required<std::string>("resultId"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(latest_rental_check(connection, result_id)));
}

Result<platform::shell::AnswerBody> list_message_drafts_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext&) {
    auto worker_id = TRY(args.optional<std::string>("workerId"));
    store::Database connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_message_drafts(connection, worker_id)));
}

Result<platform::shell::AnswerBody> request_message_send_command(const ipc::CommandArgs& args,
                                                                 const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    // Required, so a call that leaves the flag out fails instead of counting as automatic.
    auto user_initiated = TRY(args.required<bool>("userInitiated"));
    store::Database connection = TRY(store::open_database());
    return platform::shell::AnswerBody::from_text(TRY(request_message_send(
        connection, id, user_initiated ? SendRequest::by_user : SendRequest::automatic)));
}

Result<nlohmann::json> dismiss_message_draft_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto id = TRY(args.required<std::string>("id"));
    auto dismissed = TRY(args.required<bool>("dismissed"));
    store::Database connection = TRY(store::open_database());
    // Either value of `dismissed` is passed on, so false reaches dismiss_message_draft as well.
    TRY(dismiss_message_draft(connection, id, dismissed));
    return nullptr;
}

Result<nlohmann::json> list_creative_updates_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    store::Database connection = TRY(store::open_database());
    return list_creative_updates(connection);
}

}  // namespace

// None of these names is in the origin gate's browser-controls list, so of the calls that pass the
// gate only the workspace page's reach them. An entry without a StoreUse takes the default of
// `add`; here those are update_result_state, request_message_send, dismiss_message_draft and
// export_result_history.
void register_commands(ipc::CommandTable& table) {
    table.add("list_worker_results", ipc::Execution::synchronous, list_worker_results, ipc::StoreUse::reads);
    table.add("update_result_state", ipc::Execution::synchronous, update_result_state_command);
    table.add("buyer_shortlist_page", ipc::Execution::synchronous, buyer_shortlist_page_command, ipc::StoreUse::reads);
    table.add("buyer_price_history", ipc::Execution::synchronous, buyer_price_history_command, ipc::StoreUse::reads);
    table.add("latest_rental_check", ipc::Execution::synchronous, latest_rental_check_command, ipc::StoreUse::reads);
    table.add("list_message_drafts", ipc::Execution::synchronous, list_message_drafts_command, ipc::StoreUse::reads);
    table.add("list_creative_updates", ipc::Execution::synchronous, list_creative_updates_command,
              ipc::StoreUse::reads);
    table.add("request_message_send", ipc::Execution::synchronous, request_message_send_command);
    table.add("dismiss_message_draft", ipc::Execution::synchronous, dismiss_message_draft_command);
    // The wrapper turns an exception from the search into this sentence, except std::bad_alloc,
    // which is thrown on; a failure the handler returns itself keeps its own text.
    table.add("search_result_history", ipc::Execution::asynchronous,
              ipc::answering_interruption(search_result_history_command, "The search was interrupted. Try again."),
              ipc::StoreUse::reads);
    table.add("export_result_history", ipc::Execution::asynchronous,
              ipc::answering_interruption(export_result_history_command, "The export was interrupted. Try again."));
}

}  // namespace tovik::items
