// The element picker through the gate and the dispatcher: a selection begins from the
// Tovik windows, the page picker in the website pane reports readiness and the pick, and
// every report that no longer matches the open picker changes nothing.

#include "browser/live_run_fixture.h"
#include "browser/focused/picker_commands.h"
#include "store/time_and_ids/clock.h"

namespace tovik::browser {
namespace {

using nlohmann::json;
using testing::Answer;

// Serves both as the pane's address and as the address a report comes from, so a readiness report
// that claims another address can be told apart.
constexpr const char* k_page = "https://shop.example.com/list";
// The document that reports name unless a test gives its own documentId.
constexpr const char* k_picker_document = "doc-1";

// Drives the picker by commands and watches it through what the headless shell recorded: scripts
// sent to the pane, events to the windows, and whether the pane is hidden. Since begin() returns
// the request id and generation, each test can send reports that match the open picker or miss it
// by one value.
class PickerCommandsTest : public testing::LiveRunTest {
protected:
    void SetUp() override {
        LiveRunTest::SetUp();
        // A live run bound to the profile would refuse every selection, so the fixture's run is
        // ended first.
        sql("UPDATE worker_runs SET status='completed'");
        // Beginning a selection needs an open pane; without one the command answers that the
        // focused browser is not open.
        MUST(m_shell->create_window({.label = site_label(), .url = k_page}));
    }

    // Adds the profile to the given arguments and returns the new picker: requestId, mode,
    // generation and ready. A refusal fails the test here and shows the answer; refusals that are
    // expected go through call() directly.
    json begin(json args = json::object()) {
        args["profileId"] = profile;
        Answer answer = call("begin_element_selection", args);
        EXPECT_TRUE(answer.ok) << answer.value.dump();
        return answer.value;
    }
    // A report of the page picker from the profile's website pane showing `k_page`.
    Answer report(const std::string& command, json args) {
        args["profileId"] = profile;
        // Filled in only when absent, so a test can speak for another document.
        if (!args.contains("documentId"))
            args["documentId"] = k_picker_document;
        // The last two arguments say which window calls and at which address. They are separate
        // from what the arguments claim, and a claim can therefore contradict them.
        return call(command, args, site_label(), std::string(k_page));
    }
    // The url is what the page claims to show; the calling address stays k_page in report().
    Answer ready(const json& picker, std::string url = k_page) {
        return report("focused_picker_ready", {{"requestId", picker["requestId"]}, {"url", url}});
    }

    // The window must exist, as the lookup result is used without a check.
    bool pane_hidden() { return m_shell->find_window(site_label())->visibility == platform::shell::Visibility::Hidden; }
    std::vector<platform::shell::headless::EventRecord> events_named(const std::string& name) {
        std::vector<platform::shell::headless::EventRecord> found;
        for (const auto& event : m_shell->events())
            if (event.name == name)
                found.push_back(event);
        return found;
    }
    // Gives a null value when no such event was sent, which matches none of the expected payloads.
    json last_event(const std::string& name) {
        auto found = events_named(name);
        return found.empty() ? json() : json::parse(found.back().payload);
    }
    std::string last_script() { return m_shell->scripts().empty() ? "" : m_shell->scripts().back().script; }
};

// The whole path: beginning hides the pane and arms the page, readiness shows the pane again, and
// the pick is passed on and closes the picker.
TEST_F(PickerCommandsTest, APickGoesFromBeginningToTheSelectedElement) {
    json picker = begin();
    // No mode was sent, so the picker falls back to "add".
    EXPECT_EQ(picker["mode"], "add");
    EXPECT_EQ(picker["ready"], false);
    std::string request = picker["requestId"];
    std::uint64_t generation = picker["generation"];
    EXPECT_TRUE(pane_hidden());
    // The fourth argument is null because no document is bound to the picker yet. A page load
    // later fills it in.
    EXPECT_EQ(last_script(), "window.__tovikBeginPicker?.(\"add\",\"" + request + "\"," + std::to_string(generation) +
                                 ",null)");
    EXPECT_EQ(last_event("focused-picker-started"),
              (json{{"profileId", profile}, {"requestId", request}, {"mode", "add"}, {"generation", generation},
                    {"ready", false}}));

    // The value says whether the readiness was accepted; a report that does not match also
    // succeeds, but with false.
    EXPECT_EQ(ready(picker), (Answer{true, true}));
    EXPECT_FALSE(pane_hidden());
    // The same event is sent a second time with ready set to true, so a listener has to read the
    // flag and not just count on the event's name.
    EXPECT_EQ(last_event("focused-picker-started")["ready"], true);

    json locator = {{"selector", "button.buy"}, {"text", "Buy"}};
    // A pick is answered with null whether it is used or dropped, so only the recorded events tell
    // the two apart. The "node" sent here differs from the picker's "add" on purpose.
    EXPECT_EQ(report("focused_element_selected", {{"requestId", request}, {"locator", locator}, {"selectionMode", "node"}}),
              (Answer{true, nullptr}));
    // The mode is the picker's own, not the one the page claimed.
    EXPECT_EQ(last_event("focused-element-selected"),
              (json{{"profileId", profile}, {"requestId", request}, {"locator", locator}, {"selectionMode", "add"}}));
    // The picker is closed: a second pick is dropped.
    EXPECT_EQ(report("focused_element_selected", {{"requestId", request}, {"locator", locator}}),
              (Answer{true, nullptr}));
    // Still one event after two picks.
    EXPECT_EQ(events_named("focused-element-selected").size(), 1u);
}

TEST_F(PickerCommandsTest, RefusedBeginningsRecordNothingAndKeepThePane) {
    // Modes are matched exactly: "Add" fails on its capital letter, and an empty mode is refused
    // although a missing one means "add".
    for (const char* mode : {"Add", ""}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(call("begin_element_selection", {{"profileId", profile}, {"mode", mode}}),
                  (Answer{false, "Unknown element selection mode"}));
    }
    EXPECT_EQ(call("begin_element_selection", {{"profileId", "profile_other"}}),
              (Answer{false, "Focused browser is not open"}));
    // A waiting run counts as live, and asking for a repair makes no exception to that.
    sql("UPDATE worker_runs SET status='waiting'");
    EXPECT_EQ(call("begin_element_selection", {{"profileId", profile}, {"mode", "repair"}}),
              (Answer{false, "Stop the active run before choosing a page target. Failed steps can be repaired after "
                             "the run needs attention."}));
    // Checked after all the refusals above, so none of them may hide the pane, announce a picker
    // or send a script before it answers.
    EXPECT_FALSE(pane_hidden());
    EXPECT_TRUE(events_named("focused-picker-started").empty());
    EXPECT_TRUE(m_shell->scripts().empty());
}

TEST_F(PickerCommandsTest, ReportsThatDoNotMatchTheOpenPickerChangeNothing) {
    json first = begin({{"mode", "node"}});
    // Opening a second picker for the same profile replaces the first without a cancelled event.
    json picker = begin({{"mode", "repair"}});
    EXPECT_EQ(picker["generation"].get<std::uint64_t>(), first["generation"].get<std::uint64_t>() + 1);
    // The replaced picker can neither become ready nor expire.
    EXPECT_EQ(ready(first), (Answer{true, false}));
    // The time is passed in, so the end of the window is reached without waiting. It would be late
    // enough to expire this picker; only the outdated request id prevents it.
    expire_element_picker_wait(m_application->handle(), profile, first["requestId"].get<std::string>(),
                               store::now_ms() + k_picker_ready_window_ms);
    EXPECT_TRUE(events_named("focused-element-selection-cancelled").empty());

    // Another address than the pane's, or a page that is not a web page, is not ready.
    EXPECT_EQ(ready(picker, "https://shop.example.com/other"), (Answer{true, false}));
    EXPECT_EQ(ready(picker, "about:blank"), (Answer{true, false}));
    // A pick before readiness is dropped and the picker stays open.
    EXPECT_EQ(report("focused_element_selected", {{"requestId", picker["requestId"]}, {"locator", {{"selector", "a"}}}}),
              (Answer{true, nullptr}));
    EXPECT_TRUE(events_named("focused-element-selected").empty());
    // The refused reports above left the picker usable, so the right one still makes it ready.
    EXPECT_EQ(ready(picker), (Answer{true, true}));
    // A ready picker belongs to its document.
    EXPECT_EQ(report("focused_element_selection_cancelled",
                     {{"requestId", picker["requestId"]}, {"documentId", "doc-2"}, {"reason", "gone"}}),
              (Answer{true, nullptr}));
    EXPECT_TRUE(events_named("focused-element-selection-cancelled").empty());
    // Only the profile's own pane may report.
    sql("INSERT INTO browser_profiles (id,name,site_name,start_url,data_store_identifier,created_at,updated_at) "
        "VALUES ('profile_2','Other','other.example','https://other.example/',?1,1,1)",
        ipc::browser_profile_key("profile_2"));
    // The arguments name the first profile and its open request correctly, but the call comes from
    // the pane of profile_2. That profile was inserted above so the label belongs to an existing
    // one.
    Answer foreign = call("focused_element_selected",
                          {{"profileId", profile}, {"requestId", picker["requestId"]}, {"documentId", k_picker_document},
                           {"locator", {{"selector", "a"}}}},
                          ipc::focused_site_label("profile_2"), std::string(k_page));
    // Unlike a report that is merely out of date, which succeeds without effect, one from another
    // profile's pane is refused outright.
    EXPECT_FALSE(foreign.ok);
    EXPECT_TRUE(events_named("focused-element-selected").empty());
}

TEST_F(PickerCommandsTest, CancellationsDisarmThePageAndSayWhy) {
    // Without a request, or with an unknown one, nothing happens.
    json picker = begin();
    std::string request = picker["requestId"];
    EXPECT_EQ(call("cancel_element_selection", {{"profileId", profile}}), (Answer{true, nullptr}));
    EXPECT_EQ(call("cancel_element_selection", {{"profileId", profile}, {"requestId", "picker-unknown"}}),
              (Answer{true, nullptr}));
    EXPECT_TRUE(events_named("focused-element-selection-cancelled").empty());

    // The user cancels: the page picker is told to stop and the pane shows again.
    EXPECT_EQ(call("cancel_element_selection", {{"profileId", profile}, {"requestId", request}, {"selectionMode", "x"}}),
              (Answer{true, nullptr}));
    // The script names the request, so the page can tell which picker is meant.
    EXPECT_EQ(last_script(), "window.__tovikCancelPicker?.(\"" + request + "\")");
    // The picker never became ready here, so it is the cancellation that brings the hidden pane
    // back.
    EXPECT_FALSE(pane_hidden());
    // The "x" sent as the mode is ignored in favour of the picker's own "add", and a cancellation
    // by the user carries a null reason.
    EXPECT_EQ(last_event("focused-element-selection-cancelled"),
              (json{{"profileId", profile}, {"requestId", request}, {"selectionMode", "add"}, {"reason", nullptr}}));

    // The page cancels with a reason, cut to 300 characters.
    picker = begin({{"mode", "repair"}});
    // Readiness binds the document, and a cancellation that names a document is only accepted once
    // that same document is bound.
    EXPECT_EQ(ready(picker), (Answer{true, true}));
    EXPECT_EQ(report("focused_element_selection_cancelled",
                     {{"requestId", picker["requestId"]}, {"reason", std::string(400, 'r')}}),
              (Answer{true, nullptr}));
    json cancelled = last_event("focused-element-selection-cancelled");
    // 400 characters went in and the first 300 are kept.
    EXPECT_EQ(cancelled["reason"], std::string(300, 'r'));
    EXPECT_EQ(cancelled["selectionMode"], "repair");

    // A waiting picker expires after its 30 seconds, not before.
    picker = begin();
    request = picker["requestId"];
    // The two cancellations above already left events, so the test compares counts and does not
    // expect an empty list.
    std::size_t before = events_named("focused-element-selection-cancelled").size();
    expire_element_picker_wait(m_application->handle(), profile, request, store::now_ms());
    EXPECT_EQ(events_named("focused-element-selection-cancelled").size(), before);
    // The clock is read after the picker was opened, so adding the full window reaches the
    // deadline at the latest possible opening time.
    expire_element_picker_wait(m_application->handle(), profile, request, store::now_ms() + k_picker_ready_window_ms);
    EXPECT_EQ(last_event("focused-element-selection-cancelled")["reason"],
              "The page did not become ready for selection. Wait for it to load, then choose the target again.");
    // Expiry closed the picker, so a page that becomes ready late is turned away.
    EXPECT_EQ(ready(picker), (Answer{true, false}));
}

TEST_F(PickerCommandsTest, ALoadedPageIsArmedWithItsOwnDocument) {
    json picker = begin();
    EXPECT_EQ(ready(picker), (Answer{true, true}));
    // The pane loads a page with another document id while the picker is ready for doc-1.
    Answer loaded = report("focused_page_loaded", {{"url", k_page}, {"documentId", "doc-2"}, {"documentStartedAt", 5.0}});
    EXPECT_TRUE(loaded.ok) << loaded.value.dump();
    std::string request = picker["requestId"];
    // The picker keeps its request and generation over the page load. Only the fourth argument
    // changes, from null to the new document.
    EXPECT_EQ(last_script(), "window.__tovikBeginPicker?.(\"add\",\"" + request + "\"," +
                                 std::to_string(picker["generation"].get<std::uint64_t>()) + ",\"doc-2\")");
    // The picker falls back to not ready until the new document reports for itself.
    EXPECT_EQ(last_event("focused-picker-started")["ready"], false);
    // The old document's readiness no longer counts; the new one's does.
    EXPECT_EQ(ready(picker), (Answer{true, false}));
    EXPECT_EQ(report("focused_picker_ready", {{"requestId", request}, {"url", k_page}, {"documentId", "doc-2"}}),
              (Answer{true, true}));
    // The id from the beginning still cancels, as a page load does not replace the request.
    EXPECT_EQ(call("cancel_element_selection", {{"profileId", profile}, {"requestId", request}}), (Answer{true, nullptr}));
}

}  // namespace
}  // namespace tovik::browser
