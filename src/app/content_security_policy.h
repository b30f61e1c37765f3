#pragma once
// The content-security policy of Tovik's own pages, and its text once the script hashes
// and nonces of one served page have joined it.

#include <span>
#include <string>
#include <string_view>

namespace tovik::app {

struct CspDirective {
    std::string_view name;     // "script-src"
    std::string_view sources;  // "'self'"
};

// The policy's directives in the order they are sent.
std::span<const CspDirective> content_security_policy();

// The policy's text, directives joined by "; ", with `extra_script_sources` appended to
// "script-src" and `extra_style_sources` to "style-src" (each source after a blank).
std::string content_security_policy_text(std::span<const std::string> extra_script_sources,
                                         std::span<const std::string> extra_style_sources);

}  // namespace tovik::app
