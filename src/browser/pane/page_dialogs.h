#pragma once
// The dialogs a task's page opened by its own script (alert, confirm, prompt), and the
// engine's requests of a person for it (print, a file chooser, a permission), while a step
// was handed to it, which the pane dismissed as they came, and what they mean for that
// step: a confirm, a prompt or a file chooser that got Cancel is the page refusing the step's
// action, and a step with no action (a read) keeps what a confirm or prompt asked in its
// output instead; an alert is kept, with its text, in the step's output, and so is a print or
// a permission that was refused, by what it asked for.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace tovik::browser {

// The pane's dialog observer: keeps what the page said. Any thread.
void note_page_dialog(std::string_view profile_id, const platform::shell::ScriptDialog& dialog);

// Forgets the dialogs of the profile's pane, so that the next step, or the next run, answers
// only for its own. Any thread.
void forget_page_dialogs(std::string_view profile_id);

struct PageDialogs {
    // The sentence of the first confirm or prompt: "The page asked “Delete the order?” and
    // Tovik answered Cancel, as it answers every page's own dialog, so the page did not go
    // on with this step's action."
    std::optional<std::string> refusal;
    // What each confirm and prompt asked, in order, as `support::website_words` leaves it:
    // for a step with no action, whose read goes on past the Cancel.
    std::vector<std::string> questions;
    // The text of each alert, in order, as `support::website_words` leaves it.
    std::vector<std::string> alerts;
    // What each print or permission request the pane refused asked for, in order: "print",
    // "location", "notifications", "camera", "microphone"...
    std::vector<std::string> requests;
    // How many alerts came after the pane had kept as many dialogs as it keeps for a step.
    std::size_t alerts_left_out = 0;
};

// The dialogs noted since they were last forgotten or taken, which are forgotten. Any thread.
PageDialogs take_page_dialogs(std::string_view profile_id);

// The requests of the dialogs noted (PageDialogs::requests), which are forgotten; the other
// dialogs stay noted. Any thread.
std::vector<std::string> take_page_requests(std::string_view profile_id);

// `output_json`, a JSON object's text, with "pageRequests": the requests after its own
// members, which keep their order. Any other text, and no requests, is answered unchanged.
std::optional<std::string> with_page_requests(const std::optional<std::string>& output_json,
                                              const std::vector<std::string>& requests);

// `output_json`, a JSON object's text, with "pageAlerts": the alerts' texts after its own
// members, which keep their order, and "pageAlertsLeftOut": the count of those not kept, when
// there were any. Any other text, and no alerts, is answered unchanged.
std::optional<std::string> with_page_alerts(const std::optional<std::string>& output_json,
                                            const std::vector<std::string>& alerts, std::size_t alerts_left_out);

// `output_json`, a JSON object's text, with "pageQuestions": what the page's confirms and
// prompts asked, answered Cancel, after its own members. Any other text, and no questions, is
// answered unchanged.
std::optional<std::string> with_page_questions(const std::optional<std::string>& output_json,
                                               const std::vector<std::string>& questions);

}  // namespace tovik::browser
