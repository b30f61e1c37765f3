// Capturing a live run's website pane: the attempt checks, the document stamps before and
// after the picture, the allowed websites, and the PNG saved only when all of them hold.

#include <future>

#include "browser/live_run_fixture.h"
#include "browser/pane/pane_capture.h"

namespace tovik::browser {
namespace {

// The pane is opened at this address and the default stamp reports it as well. The two have to
// agree, since a stamp that names another address is answered with the navigation error.
constexpr const char* k_shot_page = "https://shop.example.com/list";
constexpr const char* k_unstable =
    "The page changed or was still loading during screenshot capture. Review the current page and retry.";

// Builds only the front of a PNG: signature, IHDR length and tag, width and height, then zeros up
// to 160 bytes. There is no image data and no checksum, so it serves code that reads the
// dimensions and not code that decodes the picture.
std::string shot_png(std::uint32_t width, std::uint32_t height) {
    // The explicit length is needed because the literal holds zero bytes; without it the string
    // would end right after the signature. Signature 8, chunk length 4 and tag 4 make 16.
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    // PNG stores numbers with the highest byte first: 640 becomes 00 00 02 80 and 480 becomes 00
    // 00 01 e0. The width lands at offset 16 and the height at offset 20.
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    bytes.resize(160, '\0');
    return bytes;
}

// Sets up a pane, a screenshot step and a shell whose picture and script answers the tests
// control. A test changes one of these or the database, then calls capture(), which takes its
// document stamps from m_stamps through the script answerer.
class PaneCaptureTest : public testing::LiveRunTest {
protected:
    void SetUp() override {
        LiveRunTest::SetUp();
        // capture() asks for this id and attempt number 1, so both must stay in step with the
        // values there.
        add_step_run("sr_shot", 1, "capture_screenshot", "{}");
        MUST(m_shell->create_window({.label = site_label(), .url = k_shot_page}));
        m_shell->set_capture(shot_png(640, 480));
        // The answerer ignores which window is asked and what script is run: any script gets the
        // next stamp.
        m_shell->set_script_answerer([this](std::string_view, std::string_view) -> Result<std::string> {
            std::lock_guard lock(m_stamp_mutex);
            // Stamps are used up from the front until one is left, and that one repeats. With d-1
            // and d-2 queued the first question gets d-1 and later ones d-2, while a single stamp
            // describes a page that does not change. The list must never be empty, as back() would
            // then be undefined.
            nlohmann::json stamp = m_stamps.size() > 1 ? m_stamps.front() : m_stamps.back();
            if (m_stamps.size() > 1)
                m_stamps.erase(m_stamps.begin());
            // A stamp may be any JSON value. The plain string used for the unreadable case is
            // dumped with its quotes, so it is valid JSON that is neither an object nor an array.
            return stamp.dump();
        });
        set_stamps({stamp()});
    }

    static nlohmann::json stamp(std::string document = "d-1", std::string url = k_shot_page,
                                std::string ready = "complete") {
        return {{"documentId", document}, {"url", url}, {"timeOrigin", 1734000000000.25}, {"readyState", ready}};
    }
    // Replaces the whole queue, so stamps left over from an earlier capture cannot leak into the
    // next one. It takes the lock the answerer also holds while it reads and erases.
    void set_stamps(std::vector<nlohmann::json> stamps) {
        std::lock_guard lock(m_stamp_mutex);
        m_stamps = std::move(stamps);
    }

    // Captures off the main thread while this thread runs the shell's main-thread work.
    Result<CaptureOutcome> capture() {
        auto outcome = std::async(std::launch::async, [this] {
            return capture_website_pane(m_application->handle(), profile, {"Price Watch", run, "sr_shot", 1});
        });
        // The short wait is also the polling interval. Calling get() straight away would block
        // this thread, and work the capture posts to it would never run.
        while (outcome.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            m_shell->run_posted();
        return outcome.get();
    }

    // Counts every entry in the screenshots folder, whatever its name, so a partly written file
    // would show up too. A folder that was never created counts as 0.
    std::size_t saved_files() {
        std::error_code ignored;
        auto folder = data_dir() / "screenshots";
        if (!std::filesystem::exists(folder))
            return 0;
        // If the folder cannot be opened, the iterator built with the error code equals the end
        // iterator and the count is 0 rather than an exception.
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder, ignored),
                                                      std::filesystem::directory_iterator()));
    }

    // Guards m_stamps, which the test body replaces and the script answerer consumes.
    std::mutex m_stamp_mutex;
    std::vector<nlohmann::json> m_stamps;
};

TEST_F(PaneCaptureTest, TheSettledPageOfTheRunIsSavedWithItsRecord) {
    auto outcome = capture();
    ASSERT_TRUE(outcome) << outcome.error();
    ASSERT_EQ(outcome->kind, CaptureOutcome::Kind::captured);
    // The record is JSON text, so it is parsed before its fields are compared. The 640 and 480
    // below come from the header that shot_png wrote in SetUp.
    auto metadata = nlohmann::json::parse(outcome->metadata_json);
    EXPECT_EQ(metadata["sourceUrl"], k_shot_page);
    EXPECT_EQ(metadata["captureMethod"], "webkitgtk_snapshot");
    EXPECT_EQ(metadata["width"], 640);
    EXPECT_EQ(metadata["height"], 480);
    EXPECT_EQ(metadata["path"], outcome->path);
    EXPECT_TRUE(std::filesystem::exists(outcome->path));
    // The file name starts with the task name given in capture(), lowercased and with a hyphen for
    // the space: "Price Watch" gives "price-watch_".
    EXPECT_TRUE(std::filesystem::path(outcome->path).filename().string().starts_with("price-watch_"));
}

// Every row starts from a state that can be captured, spoils one thing, and expects one exact
// sentence and no file.
TEST_F(PaneCaptureTest, EveryStageRefusesWithItsSentenceAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string error;
    } cases[] = {
        {"another document after the capture", [this] { set_stamps({stamp("d-1"), stamp("d-2")}); }, k_unstable},
        {"a page still loading", [this] { set_stamps({stamp("d-1", k_shot_page, "loading")}); }, k_unstable},
        {"the page moved on", [this] { set_stamps({stamp("d-1", "https://shop.example.com/next")}); },
         "The browser navigated during screenshot capture. Retry on the intended page."},
        {"an unreadable stamp", [this] { set_stamps({nlohmann::json("nonsense")}); },
         "The screenshot page did not return a readable document identity."},
        {"a failed capture", [this] { m_shell->set_capture(fail("no surface")); }, "WebKitGTK could not capture this page."},
        {"an empty picture", [this] { m_shell->set_capture(shot_png(0, 480)); }, "The website pane has no drawable area."},
        {"not a picture", [this] { m_shell->set_capture(std::string(200, 'x')); },
         "The screenshot did not contain valid PNG dimensions."},
        {"a page outside the websites",
         [this] { add_group("sr_group", R"({"allowedWebsiteOrigins":["https://other.example.com"]})", "sr_shot"); },
         "This page is outside this task's allowed websites. Review its website permissions before continuing."},
        {"another step type", [this] { sql("UPDATE worker_step_runs SET step_type_snapshot='click' WHERE id='sr_shot'"); },
         "This attempt is not a screenshot action."},
        {"the browser waiting", [this] { sql("UPDATE browser_runtime_state SET control_state='waiting_for_page'"); },
         "The browser is no longer ready for this screenshot attempt."},
        {"no pane", [this] { MUST(m_shell->close(site_label())); }, "Reopen the website pane to capture a screenshot."},
    };
    // The order of the rows matters at the end: the row that closes the pane must stay last,
    // because the reset below does not open it again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        auto outcome = capture();
        // A capture that goes through by mistake is compared as "captured", so the failure shows
        // that word beside the sentence that was expected.
        EXPECT_EQ(outcome ? "captured" : outcome.error(), c.error);
        EXPECT_EQ(saved_files(), 0u);
        // Back to a capturable state for the next row.
        set_stamps({stamp()});
        // Undoes the rows that replaced the picture with a failure, a zero width or plain text.
        m_shell->set_capture(shot_png(640, 480));
        // Empties both repeat tables, children first, so that nothing from the allowed-websites
        // row stays in them for the rows after it.
        sql("DELETE FROM repeat_item_children");
        sql("DELETE FROM repeat_item_runs");
        sql("UPDATE worker_step_runs SET step_type_snapshot='capture_screenshot' WHERE id='sr_shot'");
        // There is no WHERE here, so every runtime state row returns to running.
        sql("UPDATE browser_runtime_state SET control_state='running'");
    }
}

// A pause is not an error: the call succeeds with its own kind, and the step goes back to queued
// with a message that says why. Both the run and the browser state are set to paused before the
// capture begins.
TEST_F(PaneCaptureTest, APausedRunPutsTheStepBackWithoutAPicture) {
    sql("UPDATE worker_runs SET status='paused'");
    sql("UPDATE browser_runtime_state SET control_state='paused'");
    auto outcome = capture();
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->kind, CaptureOutcome::Kind::paused);
    EXPECT_EQ(text_of("SELECT status || ' ' || error_message FROM worker_step_runs WHERE id='sr_shot'"),
              "queued Paused before screenshot capture completed");
    EXPECT_EQ(saved_files(), 0u);
}

// The array form carries no names, so its order counts: document id, address, time origin, ready
// state. The object form may hold further members, such as "extra", and they are ignored.
TEST(ScreenshotStamps, ReadAsAnObjectOrAnArrayOfFourValues) {
    auto object = read_screenshot_document_stamp(
        R"({"documentId":"a","url":"https://x.example/","timeOrigin":5.5,"readyState":"complete","extra":1})");
    ASSERT_TRUE(object);
    EXPECT_EQ(object->time_origin, 5.5);
    auto array = read_screenshot_document_stamp(R"(["a","https://x.example/",5.5,"interactive"])");
    ASSERT_TRUE(array);
    EXPECT_EQ(array->ready_state, "interactive");
    // In turn: a missing readyState, an array of three values, a documentId given twice, a
    // documentId that is a number, and text that is not JSON. A repeated key is refused instead of
    // one of the two values winning.
    for (const char* bad : {R"({"documentId":"a","url":"u","timeOrigin":1})", R"(["a","u",1])",
                            R"({"documentId":"a","documentId":"b","url":"u","timeOrigin":1,"readyState":"complete"})",
                            R"({"documentId":1,"url":"u","timeOrigin":1,"readyState":"complete"})", "not json"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(read_screenshot_document_stamp(bad).error(),
                  "The screenshot page did not return a readable document identity.");
    }
    // What the page answers is read with the JSON reader's depth limit, whatever it holds.
    EXPECT_EQ(read_screenshot_document_stamp(R"({"documentId":"a","url":"u","timeOrigin":1,"readyState":"complete",)"
                                             R"("extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}")
                  .error(),
              "The screenshot page did not return a readable document identity.");
}

}  // namespace
}  // namespace tovik::browser
