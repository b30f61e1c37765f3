/*
 * Fills the collection wait's template from its setting, once for the whole program, and hands
 * every caller a view of that one text.
 */
#include "browser/pane/page_bridge_scripts.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <utility>

#include "browser/pane/collection_settings.h"

namespace tovik::browser {

namespace {

// The shortest digits that read back as the same number, with a point whatever the locale, so the
// text can stand in a script. to_chars writes no terminator, hence the explicit end.
std::string number_text(double number) {
    char text[32];
    auto written = std::to_chars(std::begin(text), std::end(text), number);
    return std::string(text, written.ptr);
}

// `script` with every marker replaced by its text.
std::string filled(std::string script,
                   std::initializer_list<std::pair<std::string_view, std::string>> markers) {
    // The search goes on after the inserted text, so a text holding its own marker cannot loop.
    for (const auto& [marker, text] : markers)
        for (std::size_t at = script.find(marker); at != std::string::npos;
             at = script.find(marker, at + text.size()))
            script.replace(at, marker.size(), text);
    return script;
}

}  // namespace

std::string_view collection_readiness_script() {
    static const std::string text =
        filled(std::string(k_collection_readiness_template),
               {
                   {"$TIMEOUT_KEY", std::string(collection_timeout_ms.key)},
                   {"$TIMEOUT_DEFAULT", std::string(*collection_timeout_ms.default_value)},
                   {"$TIMEOUT_MIN", number_text(*collection_timeout_ms.minimum)},
                   {"$TIMEOUT_MAX", number_text(*collection_timeout_ms.maximum)},
               });
    return text;
}

}  // namespace tovik::browser
