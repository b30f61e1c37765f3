#pragma once
// What the engine adds to a page step's output after the page reported it: a member that
// tells what the page or the website did beside the step (its alerts, a window refused, an
// answer that left the page where it was).

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::browser {

// `output_json`, a JSON object's text, with the member `name` set to `value` after its own
// members, which keep the order the page wrote them in. Any other text, and none, is
// answered unchanged.
std::optional<std::string> with_output_member(const std::optional<std::string>& output_json, std::string_view name,
                                              const nlohmann::json& value);

}  // namespace tovik::browser
