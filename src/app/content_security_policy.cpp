#include "app/content_security_policy.h"

namespace tovik::app {

namespace {

// Pages reach the system only through the web view's script message handler, which needs
// no network origin; "ipc:" and the plain-HTTP IPC host are kept so that the directive has
// its usual form, and no page of ours connects to either.
constexpr CspDirective directives[] = {
    {"default-src", "'self'"},
    {"script-src", "'self'"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"img-src", "'self' data: blob:"},
    {"media-src", "'self' data: blob:"},
    {"connect-src", "'self' ipc: http://ipc.localhost"},
    {"object-src", "'none'"},
    {"frame-src", "'none'"},
    {"base-uri", "'none'"},
    {"form-action", "'none'"},
};

}  // namespace

std::span<const CspDirective> content_security_policy() { return directives; }

std::string content_security_policy_text(std::span<const std::string> extra_script_sources,
                                         std::span<const std::string> extra_style_sources) {
    std::string text;
    for (const auto& directive : directives) {
        if (!text.empty())
            text += "; ";
        text += directive.name;
        text += ' ';
        text += directive.sources;
        std::span<const std::string> extra;
        if (directive.name == "script-src")
            extra = extra_script_sources;
        else if (directive.name == "style-src")
            extra = extra_style_sources;
        for (const auto& source : extra) {
            text += ' ';
            text += source;
        }
    }
    return text;
}

}  // namespace tovik::app
