/*
 * Connects four named commands to the handoff functions and turns their results into answers. The
 * three asynchronous ones follow the same order: read the argument, check that the call comes from
 * the local workspace page, then open a connection and do the work. Each of these has its own
 * message for interrupted work. A failing step ends the handler through TRY, so nothing after it
 * runs.
 */
#include "marketing/handoffs/handoff_commands.h"

#include <nlohmann/json.hpp>

#include "browser/local_workspace_caller.h"
#include "ipc/command_args.h"
#include "ipc/interrupted_work.h"
#include "marketing/handoffs/handoff_details.h"
#include "marketing/handoffs/handoff_export.h"
#include "marketing/handoffs/handoff_records.h"
#include "marketing/handoffs/handoff_reminders.h"
#include "marketing/handoffs/media_files.h"
#include "marketing/tables/marketing_store.h"
#include "platform/folders.h"
#include "records/engine/json_forms.h"
#include "records/marketing/handoff_records.h"
#include "store/sqlite/transaction.h"

namespace tovik::marketing::handoffs {

using platform::shell::AnswerBody;

void register_handoff_commands(ipc::CommandTable& table) {
    // This handler passes on the id alone and opens no connection itself.
    table.add("get_marketing_handoff", ipc::Execution::synchronous,
              [](const ipc::CommandArgs& args, const ipc::CommandContext&) -> Result<AnswerBody> {
                  auto id = TRY(args.required<std::string>("id"));
                  return AnswerBody(TRY(get_marketing_handoff(id)));
              },
              ipc::StoreUse::reads);
    // Registered without StoreUse::reads, unlike the two commands that look up a handoff, because
    // a reminder change writes to the store.
    table.add("change_marketing_handoff", ipc::Execution::asynchronous,
              ipc::answering_interruption(
                  [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Result<AnswerBody> {
                      auto change = TRY(args.required<records::ReminderChange>("input"));
                      // The caller is checked before the database is opened, so a refused page
                      // causes no store work. Keep this order when adding steps.
                      TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
                      auto connection = TRY(tables::open_database_with_foreign_keys());
                      return AnswerBody(nlohmann::json(TRY(change_marketing_handoff(connection, change))));
                  },
                  "The reminder change was interrupted."));
    table.add("marketing_handoff_details", ipc::Execution::asynchronous,
              ipc::answering_interruption(
                  [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Result<AnswerBody> {
                      auto id = TRY(args.required<std::string>("id"));
                      TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
                      auto connection = TRY(tables::open_database_with_foreign_keys());
                      // One snapshot, always rolled back: the command never writes.
                      auto snapshot = TRY(store::Transaction::begin(connection, store::TransactionKind::Deferred));
                      // The details come from several queries, and the open snapshot makes them
                      // describe one state of the store. It has to live until the answer is built,
                      // which the local variable above ensures.
                      return AnswerBody(TRY(marketing_handoff_details(connection, id)));
                  },
                  "The reminder could not be opened."),
              ipc::StoreUse::reads);
    // This one also lacks StoreUse::reads: the export changes no rows, but it takes the write lock
    // for its final comparison.
    table.add("export_marketing_handoff", ipc::Execution::asynchronous,
              ipc::answering_interruption(
                  [](const ipc::CommandArgs& args, const ipc::CommandContext& context) -> Result<AnswerBody> {
                      auto source = TRY(args.required<records::ExportSource>("source"));
                      TRY(browser::require_local_workspace_caller(context.webview_label, context.page_url));
                      auto connection = TRY(tables::open_database_with_foreign_keys());
                      auto media_folder = TRY(content_assets_dir());
                      // The folder object stays in a local variable so that it outlives the
                      // export, which works with the path obtained from it.
                      const platform::DownloadsFolder downloads = TRY(platform::DownloadsFolder::open());
                      return AnswerBody(
                          TRY(export_marketing_handoff(connection, media_folder, downloads.path(), source)));
                  },
                  "The download was interrupted. Try again."));
}

}  // namespace tovik::marketing::handoffs
