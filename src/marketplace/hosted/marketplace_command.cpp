#include "marketplace/hosted/marketplace_command.h"

#include <exception>

#include "browser/local_workspace_caller.h"

namespace tovik::marketplace::hosted {

void add_marketplace_command(ipc::CommandTable& table, std::string name, std::string failure_sentence,
                             ipc::CommandWork work) {
    table.add(std::move(name), ipc::Execution::asynchronous,
              [work = std::move(work), failure_sentence = std::move(failure_sentence)](
                  const ipc::CommandArgs& args,
                  const ipc::CommandContext& context) -> Result<platform::shell::AnswerBody> {
                  // An exception here would leave the call unanswered on its pool thread;
                  // the page is told the operation could not finish instead.
                  try {
                      return work(args, context);
                  } catch (...) {
                      return fail(failure_sentence);
                  }
              });
}

Result<> require_marketplace_caller(const ipc::CommandContext& context) {
    return browser::require_local_workspace_caller(context.webview_label, context.page_url);
}

}  // namespace tovik::marketplace::hosted
