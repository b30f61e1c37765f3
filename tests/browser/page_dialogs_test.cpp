// What the dialogs and requests a task's page opened during a step mean for that step: the
// refusal that fails it, the alerts and the refused requests that its output names.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "browser/pane/page_dialogs.h"

namespace tovik::browser {
namespace {

using platform::shell::ScriptDialog;
using platform::shell::ScriptDialogKind;

constexpr const char* k_refused_tail =
    " and Tovik answered Cancel, as it answers every page's own dialog, so the page did not go on with this step's "
    "action.";

TEST(PageDialogs, EachDialogCountsForItsStepAsCancelLeftIt) {
    struct Case {
        const char* name;
        std::vector<ScriptDialog> noted;
        std::optional<std::string> refusal;
        std::vector<std::string> alerts;
        std::vector<std::string> requests;
        std::string output;  // {"ok":true} with what the output names, for a step that did not fail
        // What the confirms and prompts asked, which a step with no action keeps.
        std::vector<std::string> questions = {};
    } cases[] = {
        {"a print and a location go on, named in order", {{ScriptDialogKind::print, ""},
                                                          {ScriptDialogKind::permission, "location"},
                                                          {ScriptDialogKind::alert, "Saved"}},
         std::nullopt, {"Saved"}, {"print", "location"},
         R"({"ok":true,"pageAlerts":["Saved"],"pageRequests":["print","location"]})"},
        {"a file chooser refuses the step's action",
         {{ScriptDialogKind::permission, "camera"}, {ScriptDialogKind::file_chooser, ""}},
         "The page asked for a file to be chosen" + std::string(k_refused_tail), {}, {"camera"}, ""},
        {"the first refusal is the step's", {{ScriptDialogKind::confirm, "Sure?"}, {ScriptDialogKind::file_chooser, ""}},
         "The page asked \u201cSure?\u201d" + std::string(k_refused_tail), {}, {}, "", {"Sure?"}},
        {"a read keeps what the page asked, cleaned, beside its alerts",
         {{ScriptDialogKind::alert, "Hi"}, {ScriptDialogKind::confirm, "Stay\u202e?\x07"},
          {ScriptDialogKind::prompt, "Name?"}},
         "The page asked \u201cStay?\u201d" + std::string(k_refused_tail), {"Hi"}, {},
         R"({"ok":true,"pageAlerts":["Hi"],"pageQuestions":["Stay?","Name?"]})", {"Stay?", "Name?"}},
        {"what a permission asked for is cleaned", {{ScriptDialogKind::permission, "camera\u202e\x07"}}, std::nullopt,
         {}, {"camera"}, R"({"ok":true,"pageRequests":["camera"]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_page_dialogs("profile-dialogs");
        for (const ScriptDialog& dialog : c.noted)
            note_page_dialog("profile-dialogs", dialog);
        const PageDialogs dialogs = take_page_dialogs("profile-dialogs");
        EXPECT_EQ(dialogs.refusal, c.refusal);
        EXPECT_EQ(dialogs.alerts, c.alerts);
        EXPECT_EQ(dialogs.requests, c.requests);
        EXPECT_EQ(dialogs.questions, c.questions);
        if (!c.output.empty()) {
            EXPECT_EQ(with_page_requests(with_page_questions(with_page_alerts(std::string(R"({"ok":true})"),
                                                                              dialogs.alerts, dialogs.alerts_left_out),
                                                             dialogs.questions),
                                         dialogs.requests),
                      c.output);
        }
        // Taken once: the next step answers for its own.
        EXPECT_EQ(take_page_dialogs("profile-dialogs").requests, std::vector<std::string>());
    }
}

TEST(PageDialogs, AnOpenTakesTheRequestsAloneAndLeavesTheOtherDialogsNoted) {
    forget_page_dialogs("profile-open");
    note_page_dialog("profile-open", {ScriptDialogKind::alert, "Welcome"});
    note_page_dialog("profile-open", {ScriptDialogKind::print, ""});
    note_page_dialog("profile-open", {ScriptDialogKind::permission, "notifications"});
    EXPECT_EQ(take_page_requests("profile-open"), (std::vector<std::string>{"print", "notifications"}));
    EXPECT_EQ(take_page_requests("profile-open"), std::vector<std::string>());
    const PageDialogs rest = take_page_dialogs("profile-open");
    EXPECT_EQ(rest.alerts, std::vector<std::string>{"Welcome"});
    EXPECT_TRUE(rest.requests.empty());
    // No requests leave an output as it stands; a text that is not an object too.
    EXPECT_EQ(with_page_requests(std::string(R"({"a":1})"), {}), std::string(R"({"a":1})"));
    EXPECT_EQ(with_page_requests(std::string("[1]"), {"print"}), std::string("[1]"));
    EXPECT_EQ(with_page_requests(std::string("{}"), {"print"}), std::string(R"({"pageRequests":["print"]})"));
}

TEST(PageDialogs, AStepKeepsTheFirstDialogsAndCountsTheAlertsLeftOut) {
    forget_page_dialogs("profile-alerts");
    for (int n = 1; n <= 50; ++n)
        note_page_dialog("profile-alerts", {ScriptDialogKind::alert, "Alert " + std::to_string(n)});
    note_page_dialog("profile-alerts", {ScriptDialogKind::confirm, "Delete the order?"});
    const PageDialogs dialogs = take_page_dialogs("profile-alerts");
    ASSERT_EQ(dialogs.alerts.size(), 20u);
    EXPECT_EQ(dialogs.alerts.front(), "Alert 1");
    EXPECT_EQ(dialogs.alerts.back(), "Alert 20");
    EXPECT_EQ(dialogs.alerts_left_out, 30u);
    // A confirm past the kept ones is not counted among the alerts, nor made the refusal.
    EXPECT_FALSE(dialogs.refusal);

    const auto output = with_page_alerts(R"({"b":1,"a":2})", dialogs.alerts, dialogs.alerts_left_out);
    ASSERT_TRUE(output);
    EXPECT_TRUE(output->starts_with(R"({"b":1,"a":2,"pageAlerts":["Alert 1",)")) << *output;
    EXPECT_TRUE(output->ends_with(R"("Alert 20"],"pageAlertsLeftOut":30})")) << *output;

    // What was taken is forgotten: the next step answers only for its own.
    note_page_dialog("profile-alerts", {ScriptDialogKind::alert, "Saved"});
    const PageDialogs next = take_page_dialogs("profile-alerts");
    EXPECT_EQ(next.alerts, std::vector<std::string>{"Saved"});
    EXPECT_EQ(next.alerts_left_out, 0u);
    EXPECT_EQ(with_page_alerts(R"({})", next.alerts, next.alerts_left_out), R"({"pageAlerts":["Saved"]})");
}

}  // namespace
}  // namespace tovik::browser
