#pragma once
// How the owner's statements pick out the step runs of a website-changing action (a click,
// an entered text), which must be approved again before they act on the website once more.
// The set is records::k_website_changing_step_types; the statements never list it
// themselves. Private to run_records/.

#include <string>
#include <string_view>

namespace tovik::run_records::detail {

// "CASE WHEN <type_expression> IN (<website-changing types>) THEN <then> ELSE <otherwise> END".
std::string when_website_changing(std::string_view type_expression, std::string_view then,
                                  std::string_view otherwise);

}  // namespace tovik::run_records::detail
