#include "browser/commands.h"

#include <nlohmann/json.hpp>

#include "browser/focused/focused_browser_commands.h"
#include "browser/pane/page_reports.h"
#include "browser/focused/picker_commands.h"
#include "browser/profiles/profile_clearing.h"
#include "browser/profiles/profiles.h"
#include "browser/pane/screenshot_files.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
#include "store/sqlite/connection.h"

namespace tovik::browser {

namespace {

// Profiles are answered in their written text form (keys in declared order).

Result<platform::shell::AnswerBody> list_profiles_command(const ipc::CommandArgs&, const ipc::CommandContext&) {
    auto connection = TRY(store::open_database());
    return ipc::written_answer(TRY(list_browser_profiles(connection)));
}

Result<platform::shell::AnswerBody> save_profile_command(const ipc::CommandArgs& args, const ipc::CommandContext&) {
    auto input = TRY(args.required<records::BrowserProfileInput>("input"));
    return ipc::written_answer(TRY(save_browser_profile(input)));
}

// The workspace shows a saved screenshot again; only files of the managed folder are read.
Result<platform::shell::AnswerBody> get_screenshot_data_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext&) {
    auto path = TRY(args.required<std::string>("path"));
    return nlohmann::json(TRY(get_screenshot_data(path)));
}

// The pane's address is the one the shell committed when the call arrived, so the report
// is judged against what the pane showed, not against what the page claims.
Result<PageReport> read_page_report(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    PageReport report;
    report.webview_label = context.webview_label;
    report.pane_url = context.page_url;
    report.profile_id = TRY(args.required<std::string>("profileId"));
    report.url = TRY(args.required<std::string>("url"));
    report.document_id = TRY(args.required<std::string>("documentId"));
    report.document_started_at = TRY(args.required<double>("documentStartedAt"));
    return report;
}

Result<platform::shell::AnswerBody> focused_navigation_context_command(const ipc::CommandArgs& args,
                                                                       const ipc::CommandContext& context) {
    auto binding = TRY(focused_navigation_context(context.app, TRY(read_page_report(args, context))));
    if (!binding)
        return nullptr;
    return platform::shell::AnswerBody::from_text(write_navigation_binding(*binding));
}

Result<platform::shell::AnswerBody> focused_page_loaded_command(const ipc::CommandArgs& args,
                                                                const ipc::CommandContext& context) {
    PageReport report = TRY(read_page_report(args, context));
    std::optional<NavigationBinding> binding;
    if (auto value = TRY(args.optional<nlohmann::json>("navigationBinding"))) {
        auto read = read_navigation_binding(*value);
        if (!read)
            return fail(std::string("invalid args `navigationBinding` for command `focused_page_loaded`: ")
                            .append(read.error()));
        binding = std::move(*read);
    }
    auto answer = TRY(report_page_loaded(context.app, report, binding));
    return nlohmann::json(answer == LoadReportAnswer::done);
}

Result<platform::shell::AnswerBody> clear_profile_command(const ipc::CommandArgs& args,
                                                          const ipc::CommandContext& context) {
    TRY(clear_browser_profile(context.app, TRY(args.required<std::string>("id"))));
    return nullptr;
}

// The element picker. The page reports carry the calling web view and the address it had
// committed, never what the page claims about itself.

Result<platform::shell::AnswerBody> begin_element_selection_command(const ipc::CommandArgs& args,
                                                                    const ipc::CommandContext& context) {
    auto profile_id = TRY(args.required<std::string>("profileId"));
    auto mode = TRY(args.optional<std::string>("mode"));
    PickerRequest picker = TRY(begin_element_selection(context.app, profile_id, mode));
    return platform::shell::AnswerBody::from_text(write_picker_request(picker));
}

Result<platform::shell::AnswerBody> cancel_element_selection_command(const ipc::CommandArgs& args,
                                                                     const ipc::CommandContext& context) {
    auto profile_id = TRY(args.required<std::string>("profileId"));
    (void)TRY(args.optional<std::string>("selectionMode"));
    auto request_id = TRY(args.optional<std::string>("requestId"));
    TRY(cancel_element_selection(context.app, profile_id, request_id));
    return nullptr;
}

Result<PickerReport> read_picker_report(const ipc::CommandArgs& args, const ipc::CommandContext& context) {
    PickerReport report;
    report.webview_label = context.webview_label;
    report.pane_url = context.page_url;
    report.profile_id = TRY(args.required<std::string>("profileId"));
    report.request_id = TRY(args.required<std::string>("requestId"));
    report.document_id = TRY(args.required<std::string>("documentId"));
    return report;
}

Result<platform::shell::AnswerBody> focused_picker_ready_command(const ipc::CommandArgs& args,
                                                                 const ipc::CommandContext& context) {
    PickerReport report = TRY(read_picker_report(args, context));
    auto url = TRY(args.required<std::string>("url"));
    return nlohmann::json(TRY(focused_picker_ready(context.app, report, url)));
}

Result<platform::shell::AnswerBody> focused_element_selected_command(const ipc::CommandArgs& args,
                                                                     const ipc::CommandContext& context) {
    auto locator = TRY(args.required<nlohmann::json>("locator"));
    (void)TRY(args.optional<std::string>("selectionMode"));
    PickerReport report = TRY(read_picker_report(args, context));
    TRY(focused_element_selected(context.app, report, locator));
    return nullptr;
}

Result<platform::shell::AnswerBody> focused_element_selection_cancelled_command(const ipc::CommandArgs& args,
                                                                                const ipc::CommandContext& context) {
    (void)TRY(args.optional<std::string>("selectionMode"));
    auto reason = TRY(args.optional<std::string>("reason"));
    PickerReport report = TRY(read_picker_report(args, context));
    TRY(focused_element_selection_cancelled(context.app, report, reason));
    return nullptr;
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("list_browser_profiles", ipc::Execution::synchronous, list_profiles_command, ipc::StoreUse::reads);
    table.add("save_browser_profile", ipc::Execution::synchronous, save_profile_command);
    table.add("clear_browser_profile", ipc::Execution::asynchronous, clear_profile_command);
    table.add("get_screenshot_data", ipc::Execution::synchronous, get_screenshot_data_command, ipc::StoreUse::reads);
    // Reads and binds in the store and touches no window: in order, off the main thread.
    table.add("focused_navigation_context", ipc::Execution::synchronous, focused_navigation_context_command);
    table.add("focused_page_loaded", ipc::Execution::asynchronous, focused_page_loaded_command);
    // The two that check the profile's runs in the store run on the blocking pool; a
    // picker asked for opens in call order with the other in-order commands (an address
    // entered just before it has loaded first).
    table.add("begin_element_selection", ipc::Execution::synchronous, begin_element_selection_command);
    table.add("cancel_element_selection", ipc::Execution::main_thread, cancel_element_selection_command);
    table.add("focused_picker_ready", ipc::Execution::asynchronous, focused_picker_ready_command);
    table.add("focused_element_selected", ipc::Execution::main_thread, focused_element_selected_command);
    table.add("focused_element_selection_cancelled", ipc::Execution::main_thread,
              focused_element_selection_cancelled_command);
    register_focused_browser_commands(table);
}

}  // namespace tovik::browser
