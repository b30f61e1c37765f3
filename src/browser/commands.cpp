#include "browser/commands.h"

#include <nlohmann/json.hpp>

#include "browser/focused_browser_commands.h"
#include "browser/page_reports.h"
#include "browser/profile_clearing.h"
#include "browser/profiles.h"
#include "browser/screenshot_files.h"
#include "ipc/command_args.h"
#include "ipc/command_table.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
#include "store/connection.h"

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
    auto binding = TRY(focused_navigation_context(TRY(read_page_report(args, context))));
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
    platform::shell::AppHandle app = context.app;
    auto emit = [&app](std::string_view event, std::string_view profile_id, std::string_view url) {
        if (app.valid())
            app.shell().emit_event(event, {{"profileId", profile_id}, {"url", url}});
    };
    auto answer = TRY(focused_page_loaded(app, report, binding, emit));
    return nlohmann::json(answer == LoadReportAnswer::done);
}

Result<platform::shell::AnswerBody> clear_profile_command(const ipc::CommandArgs& args,
                                                          const ipc::CommandContext& context) {
    TRY(clear_browser_profile(context.app, TRY(args.required<std::string>("id"))));
    return nullptr;
}

}  // namespace

void register_commands(ipc::CommandTable& table) {
    table.add("list_browser_profiles", ipc::Execution::synchronous, list_profiles_command);
    table.add("save_browser_profile", ipc::Execution::synchronous, save_profile_command);
    table.add("clear_browser_profile", ipc::Execution::asynchronous, clear_profile_command);
    table.add("get_screenshot_data", ipc::Execution::synchronous, get_screenshot_data_command);
    table.add("focused_navigation_context", ipc::Execution::synchronous, focused_navigation_context_command);
    table.add("focused_page_loaded", ipc::Execution::asynchronous, focused_page_loaded_command);
    register_focused_browser_commands(table);
}

}  // namespace tovik::browser
