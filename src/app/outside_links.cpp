#include "app/outside_links.h"

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "ipc/blocking_pool.h"
#include "ipc/command_args.h"
#include "platform/shell/link_opener.h"
#include "support/url.h"

namespace tovik::app {

namespace {

// The address as the check reads it, written out by the parser.
Result<std::string> checked_external_link(std::string_view url) {
    auto parsed = support::Url::parse(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https" &&
                    parsed->scheme() != "mailto"))
        return fail("Tovik opens only web (http or https) and email (mailto) links outside the program.");
    return parsed->href();
}

}  // namespace

Result<> check_external_link(std::string_view url) {
    TRY(checked_external_link(url));
    return {};
}

Result<> open_outside_link(const platform::shell::AppHandle& app, std::string_view url) {
    // The parser drops leading and trailing spaces and control characters and the tabs and
    // line breaks inside an address, where the system's handler reads the text as it
    // stands: " https://..." would reach it as no web address at all. It gets the address
    // the check passed, as the parser writes it.
    const std::string checked = TRY(checked_external_link(url));
    return app.link_opener().open(checked);
}

void answer_open_link_call(platform::shell::InvokeCall& call) {
    auto url = ipc::CommandArgs(call.command, call.body).required<std::string>("url");
    if (!url) {
        call.responder.reject_with_text(url.error());
        return;
    }
    // The system's handler starts a program: that is no work for the window's thread.
    ipc::run_blocking(call.app, [app = call.app, url = std::move(*url), responder = std::move(call.responder)]() mutable {
        if (auto opened = open_outside_link(app, url); !opened)
            responder.reject_with_text(opened.error());
        else
            responder.resolve(nullptr);
    });
}

}  // namespace tovik::app
