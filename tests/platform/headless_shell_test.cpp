/*
 * Sends commands, window operations and posted tasks into an application over the in-memory shell,
 * then checks the answers and what the shell and plugins recorded. The fixture's build() wires the
 * parts together, hands their ownership to the application and keeps raw pointers for looking
 * inside. Those pointers are good only while the returned application lives, so the fixture's
 * tests hold it in a local named `app` even where they never use it. Tasks given to post_to_main()
 * wait in a queue until run() or run_posted() serves them. The last two tests need no fixture,
 * since one wants an incomplete application and the other a bare shell.
 */
#include "platform/shell/headless/headless_shell.h"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/shell/application.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"

namespace tovik::platform::shell::headless {
namespace {

constexpr auto patience = std::chrono::seconds(10);  // only guards against a hang

// An application over the headless shell with in-memory plugins; the test installs the
// invoke handler and setup step it needs.
class HeadlessApplicationTest : public ::testing::Test {
protected:
    // Each raw pointer is taken before its unique_ptr is moved into the builder, because the
    // moved-from pointer is null afterwards. Both arguments may be empty: `{}` as the handler
    // gives an application that knows no commands, and leaving out `setup` gives one with no setup
    // step.
    Application build(InvokeHandler handler, SetupStep setup = {}) {
        auto shell = std::make_unique<HeadlessShell>();
        m_shell = shell.get();
        auto clipboard = std::make_unique<MemoryClipboard>();
        m_clipboard = clipboard.get();
        auto opener = std::make_unique<RecordingLinkOpener>();
        m_opener = opener.get();
        ApplicationBuilder builder(std::move(shell));
        // The store gets its folder through a callback that reads m_folder through `this`. The
        // fixture outlives the application, which is a local of the test body, so the captured
        // pointer stays good.
        builder
            .key_value_store(std::make_unique<KeyValueStorePlugin>(
                [this] { return Result<std::filesystem::path>(m_folder.path()); }))
            .link_opener(std::move(opener))
            .clipboard(std::move(clipboard))
            .setup(std::move(setup))
            .invoke_handler(std::move(handler));
        auto app = builder.build();
        EXPECT_TRUE(app.has_value()) << app.error();
        return std::move(*app);
    }

    // Returns void because ASSERT_TRUE leaves by a plain return. A refused creation marks the test
    // as failed, but the return ends just this helper and not the test that called it.
    void open_window(const std::string& label, const std::string& url) {
        ASSERT_TRUE(m_shell->create_window({.label = label, .url = url, .title = label,
                                            .size = {800, 600}}));
    }

    testing::TemporaryDirectory m_folder;
    // Not owned: null until build() has run, and dangling once the application it returned is
    // destroyed.
    HeadlessShell* m_shell = nullptr;
    MemoryClipboard* m_clipboard = nullptr;
    RecordingLinkOpener* m_opener = nullptr;
};

TEST_F(HeadlessApplicationTest, HandlerSeesTheCallFactsAndAnswers) {
    std::optional<InvokeCall> seen;
    auto app = build([&](InvokeCall& call) {
        // The answer has to go out before the next line, which moves the whole call, responder and
        // body included, into `seen`.
        call.responder.resolve(nlohmann::json{{"echo", call.body.json()}});
        seen.emplace(std::move(call));
        return true;
    });
    auto answer = m_shell->invoke("focused-site-0123456789ab", "https://example.com/jobs?q=1",
                                  "focused_page_loaded",
                                  InvokeBody::from_json({{"profileId", "p1"}}));
    // No wait is needed here, as the handler answered before invoke() returned.
    ASSERT_TRUE(answer.answered());
    EXPECT_EQ(answer.kind(), AnswerKind::Success);
    EXPECT_EQ(answer.value(), (nlohmann::json{{"echo", {{"profileId", "p1"}}}}));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->command, "focused_page_loaded");
    EXPECT_EQ(seen->webview_label, "focused-site-0123456789ab");
    EXPECT_EQ(seen->page_url, "https://example.com/jobs?q=1");
    EXPECT_TRUE(seen->app.valid());
}

TEST_F(HeadlessApplicationTest, DeclinedCallsGetNotFoundWithTheNameAsSent) {
    // For any other name the && stops before resolve(), so the handler returns false with nothing
    // answered and the application answers in its place. For `list_tags` it returns what resolve()
    // returns, which is true for a first answer.
    auto app = build([](InvokeCall& call) { return call.command == "list_tags" && call.responder.resolve(nlohmann::json::array()); });
    // Near misses in case, a trailing space and a missing letter, then no name at all. The name
    // comes back untrimmed and unchanged, so the empty one gives "Command  not found" with two
    // spaces.
    for (const char* name : {"List_tags", "list_tags ", "list_tag", ""}) {
        SCOPED_TRACE(name);
        auto answer = m_shell->invoke("workspace-shell", "tovik://localhost/index.html", name,
                                      InvokeBody());
        ASSERT_TRUE(answer.answered());
        EXPECT_EQ(answer.kind(), AnswerKind::Error);
        EXPECT_EQ(answer.value(), nlohmann::json(std::string("Command ") + name + " not found"));
    }
    // The exact name succeeds with the same handler, which shows that the refusals above came from
    // the names.
    auto listed = m_shell->invoke("workspace-shell", "tovik://localhost/index.html", "list_tags",
                                  InvokeBody());
    EXPECT_EQ(listed.kind(), AnswerKind::Success);
}

TEST_F(HeadlessApplicationTest, WithoutAnInvokeHandlerEveryCallIsNotFound) {
    auto app = build({});
    auto answer = m_shell->invoke("workspace-shell", std::nullopt, "list_tags", InvokeBody());
    EXPECT_EQ(answer.value(), nlohmann::json("Command list_tags not found"));
}

TEST_F(HeadlessApplicationTest, AsynchronousHandlerAnswersFromAWorkerThread) {
    std::vector<std::thread> workers;
    auto app = build([&](InvokeCall& call) {
        // Moving the call into the thread takes its responder along, so the answer can be given
        // after the handler has returned.
        workers.emplace_back([owned = std::move(call)]() mutable {
            owned.responder.reject_with_text("Backup creation was interrupted.");
        });
        // True means that the call was taken, not that it is answered yet; false would bring the
        // "not found" answer.
        return true;
    });
    auto answer = m_shell->invoke("workspace-shell", "tovik://localhost/index.html",
                                  "create_local_backup", InvokeBody());
    // The worker may still be running when invoke() returns, so the kind and value are read only
    // after this wait.
    ASSERT_TRUE(answer.wait_for(patience));
    EXPECT_EQ(answer.kind(), AnswerKind::Error);
    EXPECT_EQ(answer.value(), nlohmann::json("Backup creation was interrupted."));
    // A std::thread destroyed while still joinable ends the process, so the workers are joined
    // before the vector goes.
    for (auto& worker : workers)
        worker.join();
}

TEST_F(HeadlessApplicationTest, ThePageKeepsTheFirstOfTwoAnswers) {
    auto app = build([](InvokeCall& call) {
        call.responder.resolve(nlohmann::json(1));
        call.responder.resolve(nlohmann::json(2));
        return true;
    });
    auto answer = m_shell->invoke("workspace-shell", std::nullopt, "twice", InvokeBody());
    EXPECT_EQ(answer.value(), 1);
}

TEST_F(HeadlessApplicationTest, InvokeFromUsesTheWebViewsCurrentUrl) {
    std::vector<std::optional<std::string>> urls;
    auto app = build([&](InvokeCall& call) {
        urls.push_back(call.page_url);
        // The result of resolve() serves as the handler's own: true for a first answer, so the
        // call counts as handled.
        return call.responder.resolve(nullptr);
    });
    open_window("focused-site-abc", "https://example.com/");
    // invoke_from() takes no address, unlike invoke(): the shell looks up the view's present one
    // and puts it in page_url.
    m_shell->invoke_from("focused-site-abc", "focused_page_loaded", InvokeBody());
    ASSERT_TRUE(m_shell->simulate_navigation("focused-site-abc", "file:///etc/passwd"));
    m_shell->invoke_from("focused-site-abc", "focused_page_loaded", InvokeBody());
    m_shell->invoke_from("no-such-view", "focused_page_loaded", InvokeBody());
    // One entry for each call: the address the view was opened with, the one it navigated to, and
    // none for a label without a view, whose call still reaches the handler.
    EXPECT_EQ(urls, (std::vector<std::optional<std::string>>{
                        "https://example.com/", "file:///etc/passwd", std::nullopt}));
    // A navigation the page made itself is not a load the program asked for.
    EXPECT_EQ(m_shell->loads().size(), 1u);
}

TEST_F(HeadlessApplicationTest, CommandsReachThePluginsThroughTheCall) {
    auto app = build([](InvokeCall& call) {
        // The steps run in order and the first to fail answers with its own error text, which
        // skips the rest. What earlier steps did is not undone.
        auto store = call.app.key_value_store().open("preferences.json");
        if (!store)
            return call.responder.reject_with_text(store.error());
        (*store)->set("theme", "dark");
        if (auto saved = (*store)->save(); !saved)
            return call.responder.reject_with_text(saved.error());
        if (auto opened = call.app.link_opener().open("https://example.com/help"); !opened)
            return call.responder.reject_with_text(opened.error());
        if (auto copied = call.app.clipboard().write_text("copied"); !copied)
            return call.responder.reject_with_text(copied.error());
        return call.responder.resolve(nullptr);
    });
    auto answer = m_shell->invoke("workspace-shell", std::nullopt, "use_plugins", InvokeBody());
    EXPECT_EQ(answer.kind(), AnswerKind::Success);
    // The exact text fixes the format on disk: an indent of two spaces and no newline at the end.
    EXPECT_EQ(testing::read_file(m_folder.path() / "preferences.json"),
              "{\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(m_opener->opened(), std::vector<std::string>{"https://example.com/help"});
    EXPECT_EQ(m_clipboard->text(), "copied");

    // The second call repeats the store and link steps, which succeed, and then fails at the
    // clipboard. The text set here reaches the page unchanged.
    m_clipboard->set_failure("The clipboard is unavailable.");
    auto refused = m_shell->invoke("workspace-shell", std::nullopt, "use_plugins", InvokeBody());
    EXPECT_EQ(refused.value(), nlohmann::json("The clipboard is unavailable."));
}

TEST_F(HeadlessApplicationTest, EventsReachAppPagesOnly) {
    auto app = build({});
    // This page and the next count as the application's own: scheme `tovik`, host `localhost`, no
    // port. Their differing paths and queries make no difference.
    open_window("workspace-shell", "tovik://localhost/index.html?workspace=local-first&build=x");
    open_window("focused-shell-0123456789ab", "tovik://localhost/src/browser.html?profile=p&worker=");
    open_window("focused-site-0123456789ab", "https://example.com/");
    // Scheme and host match here, but the port makes it another origin, so it gets no event.
    open_window("odd-port", "tovik://localhost:8080/index.html");
    open_window("blank", "");
    // A website pane that navigated to an address dressed up as the app is still a website.
    open_window("disguised", "https://tovik.localhost/index.html");
    // Hiding a window does not cut it off from events: workspace-shell is still in the list below.
    ASSERT_TRUE(m_shell->hide("workspace-shell"));

    m_shell->emit_event("worker-schedule-updated", {{"workerIds", {"w1"}}});
    auto events = m_shell->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "worker-schedule-updated");
    // The payload is recorded as JSON text; parsing it first keeps spacing out of the comparison.
    EXPECT_EQ(nlohmann::json::parse(events[0].payload), (nlohmann::json{{"workerIds", {"w1"}}}));
    // Two of the six windows opened above. The order is not that of opening, as workspace-shell
    // was opened first and comes last.
    EXPECT_EQ(events[0].delivered_to,
              (std::vector<std::string>{"focused-shell-0123456789ab", "workspace-shell"}));
}

TEST_F(HeadlessApplicationTest, WindowOperationsAreRecordedAndCheckLabels) {
    auto app = build({});
    open_window("workspace-shell", "tovik://localhost/index.html");
    auto duplicate = m_shell->create_window({.label = "workspace-shell"});
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error(), "A window labelled workspace-shell already exists.");

    ASSERT_TRUE(m_shell->load_url("workspace-shell", "tovik://localhost/index.html?x=1"));
    ASSERT_TRUE(m_shell->evaluate_script("workspace-shell", "window.refresh()"));
    ASSERT_TRUE(m_shell->hide("workspace-shell"));
    EXPECT_EQ(m_shell->find_window("workspace-shell")->visibility, Visibility::Hidden);
    ASSERT_TRUE(m_shell->show("workspace-shell"));
    EXPECT_EQ(m_shell->find_window("workspace-shell")->visibility, Visibility::Visible);
    EXPECT_EQ(m_shell->current_url("workspace-shell"), "tovik://localhost/index.html?x=1");
    // The address the window was created with counts as the first load and load_url() as the
    // second. The refused duplicate added none.
    ASSERT_EQ(m_shell->loads().size(), 2u);
    EXPECT_EQ(m_shell->loads()[1].url, "tovik://localhost/index.html?x=1");
    ASSERT_EQ(m_shell->scripts().size(), 1u);
    EXPECT_EQ(m_shell->scripts()[0].script, "window.refresh()");

    ASSERT_TRUE(m_shell->close("workspace-shell"));
    EXPECT_FALSE(m_shell->find_window("workspace-shell"));
    EXPECT_TRUE(m_shell->labels().empty());
    // These run after the close, so a closed label must behave like one that never existed.
    // Closing a second time is an error too.
    const std::function<Result<>()> on_unknown[] = {
        [&] { return m_shell->load_url("workspace-shell", "tovik://localhost/"); },
        [&] { return m_shell->evaluate_script("workspace-shell", "1"); },
        [&] { return m_shell->show("workspace-shell"); },
        [&] { return m_shell->hide("workspace-shell"); },
        [&] { return m_shell->close("workspace-shell"); },
    };
    for (const auto& operation : on_unknown) {
        auto result = operation();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "No window or web view is labelled workspace-shell.");
    }
    // Still the one script from before the close: a refused evaluate_script() records nothing.
    EXPECT_EQ(m_shell->scripts().size(), 1u);
}

TEST_F(HeadlessApplicationTest, PanesLieOverTheirWindowAndCloseWithIt) {
    auto app = build({});
    ASSERT_TRUE(m_shell->create_window({.label = "workspace-shell", .size = {1440, 940}}));
    // A pane's parent must exist already; otherwise the creation is refused and the error names
    // the parent, not the pane.
    auto orphan = m_shell->create_window({.label = "pane-0", .parent = "nowhere"});
    ASSERT_FALSE(orphan);
    EXPECT_EQ(orphan.error(), "No window or web view is labelled nowhere.");
    ASSERT_TRUE(m_shell->create_window(
        {.label = "pane-1", .url = "https://example.com/", .size = {400, 300}, .parent = "workspace-shell",
         .position = {280, 64}}));

    EXPECT_EQ(MUST(m_shell->inner_size("workspace-shell")).width, 1440);
    // The position comes first and the size second. Both replace the values from creation, and
    // window_options() then reports the new ones.
    ASSERT_TRUE(m_shell->set_pane_bounds("pane-1", {10, 20}, {30, 40}));
    auto pane = m_shell->window_options("pane-1").value();
    EXPECT_EQ(std::make_pair(pane.position.x, pane.position.y), std::make_pair(10, 20));
    EXPECT_EQ(std::make_pair(pane.size.width, pane.size.height), std::make_pair(30, 40));
    // A window created without a parent is not a pane, so its bounds cannot be set this way.
    auto not_a_pane = m_shell->set_pane_bounds("workspace-shell", {0, 0}, {1, 1});
    ASSERT_FALSE(not_a_pane);
    EXPECT_EQ(not_a_pane.error(), "workspace-shell is not a pane.");
    ASSERT_TRUE(m_shell->simulate_resize("workspace-shell", {600, 300}));
    EXPECT_EQ(MUST(m_shell->inner_size("workspace-shell")).height, 300);

    // A window it owns closes with it; one of its own stays.
    ASSERT_TRUE(m_shell->create_window({.label = "focused-auth-1", .owner = "workspace-shell"}));
    ASSERT_TRUE(m_shell->create_window({.label = "focused-shell-1"}));
    // Takes pane-1 along as its pane and focused-auth-1 as a window it owns. Since focused-shell-1
    // names neither a parent nor an owner, it is the one label left.
    ASSERT_TRUE(m_shell->close("workspace-shell"));
    EXPECT_EQ(m_shell->labels(), std::vector<std::string>{"focused-shell-1"});
}

TEST_F(HeadlessApplicationTest, RunCallsSetupOnceThenServesPostedTasksUntilExit) {
    int setups = 0;
    std::vector<std::string> order;
    auto app = build({}, [&](const AppHandle& handle) -> Result<> {
        ++setups;
        order.push_back("setup");
        // Work that another thread posts back to the main thread runs on the loop.
        std::thread([handle] {
            // The handle is captured by value in both lambdas, because the detached thread and the
            // task it posts can outlast the setup step that was given the reference. The 7 passed
            // to exit() becomes the result of run().
            handle.shell().post_to_main([handle] { handle.shell().exit(7); });
        }).detach();
        return {};
    });
    // Queued before run() is called, yet it must come after setup, which run() performs before it
    // serves the queue.
    m_shell->post_to_main([&] { order.push_back("posted before run"); });
    EXPECT_EQ(app.run(), 7);
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"setup", "posted before run"}));
}

TEST_F(HeadlessApplicationTest, FailedSetupEndsTheLoopWithItsText) {
    auto app = build({}, [](const AppHandle&) -> Result<> { return fail("The store cannot be opened."); });
    ::testing::internal::CaptureStderr();
    // A failing setup step makes run() return 1 instead of entering the loop; the error text goes
    // to stderr.
    int code = app.run();
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_EQ(written, "Failed to setup app: The store cannot be opened.\n");
}

// The end of an application stops its main-thread work: the tasks posted to it and not run
// are dropped with what they hold, later ones too, and the shell is closing, so that work
// waiting for the main thread stops waiting.
TEST_F(HeadlessApplicationTest, AnEndedApplicationDropsItsPostedTasksWithWhatTheyHold) {
    auto app = build({});
    // Serves as a witness: the queued lambda holds a copy, so the count is above 1 while the task
    // exists. A return to 1 after end() proves that the lambda was destroyed and not merely left
    // unrun.
    auto held = std::make_shared<int>(0);
    bool ran = false;
    m_shell->post_to_main([held, &ran] { ran = true; });
    app.end();
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_TRUE(m_shell->closing().stop_requested());
    // Posting after the end is allowed, but the task is dropped at once, so the count is 1 again
    // on the next line.
    m_shell->post_to_main([held, &ran] { ran = true; });
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(m_shell->run_posted(), 0u);
    EXPECT_FALSE(ran);
}

TEST(ApplicationBuilderTest, RefusesToBuildWithoutItsPlugins) {
    ApplicationBuilder builder(std::make_unique<HeadlessShell>());
    // One plugin of the three is given; the error still lists all three rather than the two that
    // are absent.
    builder.link_opener(std::make_unique<RecordingLinkOpener>());
    auto app = builder.build();
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error(),
              "The application needs its key-value store, link opener and clipboard plugins.");
}

TEST(HeadlessShellTest, RunPostedRunsQueuedTasksOnTheCallingThread) {
    HeadlessShell shell;
    std::thread::id ran_on;
    // The join makes sure that the task is queued before run_posted() looks, and that the posting
    // thread is gone when `ran_on` is read.
    std::thread([&] { shell.post_to_main([&] { ran_on = std::this_thread::get_id(); }); }).join();
    // The result is the number of tasks run: 1 here, then 0 below, as a task leaves the queue when
    // it is served.
    EXPECT_EQ(shell.run_posted(), 1u);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
    EXPECT_EQ(shell.run_posted(), 0u);
}

}  // namespace
}  // namespace tovik::platform::shell::headless
