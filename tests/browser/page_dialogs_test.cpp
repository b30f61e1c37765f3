// The dialogs a page opened by its own script while a step ran: what the step's output keeps
// of them and what it says of those it could not keep.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/pane/page_dialogs.h"

namespace tovik::browser {
namespace {

using platform::shell::ScriptDialog;
using platform::shell::ScriptDialogKind;

constexpr const char* profile = "profile_dialogs";

TEST(PageDialogs, AStepKeepsTheFirstDialogsAndCountsTheAlertsLeftOut) {
    forget_page_dialogs(profile);
    for (int n = 1; n <= 50; ++n)
        note_page_dialog(profile, {ScriptDialogKind::alert, "Alert " + std::to_string(n)});
    note_page_dialog(profile, {ScriptDialogKind::confirm, "Delete the order?"});
    const PageDialogs dialogs = take_page_dialogs(profile);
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
    note_page_dialog(profile, {ScriptDialogKind::alert, "Saved"});
    const PageDialogs next = take_page_dialogs(profile);
    EXPECT_EQ(next.alerts, std::vector<std::string>{"Saved"});
    EXPECT_EQ(next.alerts_left_out, 0u);
    EXPECT_EQ(with_page_alerts(R"({})", next.alerts, next.alerts_left_out), R"({"pageAlerts":["Saved"]})");
}

TEST(PageDialogs, AConfirmRefusesTheStepAndOtherOutputsStayAsTheyCame) {
    forget_page_dialogs(profile);
    note_page_dialog(profile, {ScriptDialogKind::prompt, "Your name?"});
    note_page_dialog(profile, {ScriptDialogKind::confirm, "Delete the order?"});
    const PageDialogs dialogs = take_page_dialogs(profile);
    ASSERT_TRUE(dialogs.refusal);
    EXPECT_EQ(*dialogs.refusal,
              "The page asked for an answer to \xE2\x80\x9CYour name?\xE2\x80\x9D and Tovik answered Cancel, as it "
              "answers every page's own dialog, so the page did not go on with this step's action.");
    EXPECT_EQ(with_page_alerts(std::string("[1]"), {"x"}, 0), std::string("[1]"));
    EXPECT_EQ(with_page_alerts(std::nullopt, {"x"}, 3), std::nullopt);
}

}  // namespace
}  // namespace tovik::browser
