#pragma once
// The sets of browser step types that the program tests by name, declared once so that every
// place asking "does this step need a browser?", "does it change the website?" or "does it act
// on a page target?" gets the same answer. SQL statements that pick such steps out write the
// same ids in their own text.

#include <array>
#include <string_view>

#include "records/workers/step_type.h"

namespace tovik::records {

// The step types that drive a website page, and so run only in a browser: the waits and
// scrolls, the page reads and writes, the session check and the page screenshot.
inline constexpr std::array<StepType, 9> k_website_step_types = {
    step_types::wait,          step_types::click,         step_types::scroll,
    step_types::open_page,     step_types::enter_text,    step_types::extract_text,
    step_types::extract_links, step_types::check_session, step_types::capture_screenshot};

// The step types whose action changes the website it runs on rather than only reading it:
// a click may submit, buy or delete, and entered text may be sent. Such a step asks for
// approval before it runs, is never repeated automatically, and a called or packaged copy
// of it must ask for its own approval.
inline constexpr std::array<StepType, 2> k_website_changing_step_types = {step_types::click, step_types::enter_text};

// The step types that act on one element of the page, named by a locator or a selected
// browser target, and so can have that target picked or repaired.
inline constexpr std::array<StepType, 4> k_browser_target_step_types = {
    step_types::click, step_types::enter_text, step_types::extract_text, step_types::extract_links};

// Membership in the sets above, compared exactly.
constexpr bool is_website_step_type(std::string_view step_type) {
    return contains(k_website_step_types, step_type);
}
constexpr bool is_website_changing_step_type(std::string_view step_type) {
    return contains(k_website_changing_step_types, step_type);
}
constexpr bool takes_browser_target(std::string_view step_type) {
    return contains(k_browser_target_step_types, step_type);
}

}  // namespace tovik::records
