#include "browser/pane/step_output.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "support/text.h"

namespace tovik::browser {

std::optional<std::string> with_output_member(const std::optional<std::string>& output_json, std::string_view name,
                                              const nlohmann::json& value) {
    if (!output_json)
        return output_json;
    const nlohmann::json read = json::parse_or_discarded(*output_json);
    if (!read.is_object())
        return output_json;
    // The member is added to the text itself, after its closing brace is taken off, so that
    // the page's own members keep the order it wrote them in.
    const std::string_view text = support::trim_white_space(*output_json);
    std::string with(text.substr(0, text.size() - 1));
    if (!read.empty())
        with += ',';
    json::write_string(with, name);
    with += ':';
    json::write_value(with, value);
    with += '}';
    return with;
}

}  // namespace tovik::browser
