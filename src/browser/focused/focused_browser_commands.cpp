/*
 * Turns named commands from the pages into calls on the focused browser. Each handler reads its
 * arguments by name before it acts, and the first failure returns at once, so a bad argument
 * leaves the panes untouched. Apart from opening a profile, success is answered with null.
 * Registration picks where each handler runs, and the handlers depend on that choice because some
 * use the shell directly.
 */
#include "browser/focused/focused_browser_commands.h"

#include "browser/focused/focused_browser.h"
#include "browser/focused/focused_navigation.h"
#include "browser/profiles/profile_opening.h"
#include "browser/focused/return_to_tovik.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"

namespace tovik::browser {

namespace {

using platform::shell::AnswerBody;

Result<AnswerBody> open_browser_profile_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto id = TRY(args.required<std::string>("id"));
    return ipc::written_answer(TRY(open_browser_profile(context.app, id)));
}

Result<AnswerBody> sync_focused_browser_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    TRY(sync_focused_browser(context.app, TRY(args.required<std::string>("profileId"))));
    return nullptr;
}

Result<AnswerBody> set_focused_site_visible_command(const ipc::CommandArgs& args,
                                                    const ipc::CommandContext& context) {
    auto profile_id = TRY(args.required<std::string>("profileId"));
    auto visible = TRY(args.required<bool>("visible"));
    // Works on the shell directly instead of through run_window_work, so this handler must stay
    // registered for the main thread.
    TRY(set_focused_site_visible(context.app.shell(), profile_id, visible));
    return nullptr;
}

Result<AnswerBody> navigate_focused_browser_command(const ipc::CommandArgs& args,
                                                    const ipc::CommandContext& context) {
    auto profile_id = TRY(args.required<std::string>("profileId"));
    auto url = TRY(args.required<std::string>("url"));
    // The address is checked before any window work: an ftp address fails with "Only http and
    // https pages are supported" and the pane keeps its page.
    TRY(navigate_focused_browser(context.app, profile_id, url));
    return nullptr;
}

Result<AnswerBody> focused_browser_action_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    auto profile_id = TRY(args.required<std::string>("profileId"));
    auto action = TRY(args.required<std::string>("action"));
    // The action name is not checked here. With the pane closed, even an unknown name fails with
    // "Focused browser is not open", since that test comes first.
    TRY(focused_browser_action(context.app.shell(), profile_id, action));
    return nullptr;
}

Result<AnswerBody> return_to_tovik_command(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    ReturnToTovik request;
    request.profile_id = TRY(args.required<std::string>("profileId"));
    // Leaving `refresh` out means true, and only an explicit false turns it off; a value that
    // cannot be read fails the command instead of taking the default.
    request.refresh = TRY(args.optional<bool>("refresh")).value_or(true);
    request.draft_worker_id = TRY(args.optional<std::string>("draftWorkerId"));
    request.worker_id = TRY(args.optional<std::string>("workerId"));
    TRY(return_to_tovik(context.app, request));
    return nullptr;
}

}  // namespace

void register_focused_browser_commands(ipc::CommandTable& table) {
    table.add("open_browser_profile", ipc::Execution::asynchronous, open_browser_profile_command);
    // These two read the store, so they run on the blocking pool and carry their window
    // work to the main thread. Addresses load in the order they were entered: the last one
    // typed is the page that stays, however long the store kept an earlier one waiting.
    table.add("sync_focused_browser", ipc::Execution::asynchronous, sync_focused_browser_command);
    table.add("set_focused_site_visible", ipc::Execution::main_thread, set_focused_site_visible_command);
    table.add("navigate_focused_browser", ipc::Execution::synchronous, navigate_focused_browser_command);
    table.add("focused_browser_action", ipc::Execution::main_thread, focused_browser_action_command);
    table.add("return_to_tovik", ipc::Execution::main_thread, return_to_tovik_command);
}

}  // namespace tovik::browser
