#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/program_services.h"
#include "json/parse.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "invoke_process.h"

namespace tovik::app {
namespace {

namespace shell = platform::shell;

// The preference commands through the real gate and dispatcher, against a data directory
// of the test's own.
class PreferenceCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test programs running side by side out of each
        // other's folders. GoogleTest is written with a leading :: because inside tovik a plain
        // testing would find tovik::testing first.
        m_home = std::filesystem::temp_directory_path() /
                 ("tovik-prefs-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so whatever an earlier run left under this name goes
        // first.
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
        ::setenv("XDG_DATA_HOME", m_home.c_str(), 1);
    }
    // The application member is still alive here; it is destroyed with the fixture, after
    // TearDown.
    void TearDown() override { std::filesystem::remove_all(m_home); }

    // A fresh application, as a new start of the program would have.
    void start() {
        auto backend = std::make_unique<shell::headless::HeadlessShell>();
        // The plain pointer is taken before the owner is moved away below; the same goes for the
        // opener. Both stay usable only while the application keeps these objects.
        m_shell = backend.get();
        auto opener = std::make_unique<shell::headless::RecordingLinkOpener>();
        m_opener = opener.get();
        auto built = build_application(
            {std::move(backend), std::move(opener), std::make_unique<shell::headless::MemoryClipboard>()},
            start_program_services(), nullptr);
        ASSERT_TRUE(built.has_value()) << built.error();
        m_application.emplace(std::move(*built));
    }

    // Sends one command as the workspace-shell page would and returns "ok:" with the answer as
    // compact JSON, or "error:" with the bare message. A saved text dark therefore reads ok:"dark"
    // with its quotes, while a missing value reads ok:null. start() must have run, since m_shell
    // is null until then.
    std::string run(const char* command, const char* body) {
        auto answer = m_shell->invoke("workspace-shell", "tovik://localhost/index.html", command,
                                      shell::InvokeBody::from_json(json::parse(body).value()));
        EXPECT_TRUE(answer.wait_for(std::chrono::seconds(30)));
        nlohmann::json value = answer.value();
        if (answer.kind() == shell::AnswerKind::Success)
            return "ok:" + value.dump();
        return "error:" + value.get<std::string>();
    }

    // Starts tovik-invoke on this test's data directory, its answer going to `output`.
    pid_t start_invoke(const std::string& command, const std::string& arguments,
                       const std::filesystem::path& output) const {
        // The full qualification is needed: a plain start_invoke would find this member itself.
        // The caller has to wait for the returned process before it reads the output file.
        return ::tovik::testing::start_invoke({m_home, m_home / "state"}, command, arguments, output);
    }

    // SetUp makes neither this file nor its folder, so a test that plants a file before start()
    // creates the folder itself.
    std::filesystem::path preferences_file() const {
        return m_home / "app.tovik.desktop" / "preferences.json";
    }

    std::filesystem::path m_home;
    // Neither pointer owns anything; start() fills both.
    shell::headless::HeadlessShell* m_shell = nullptr;
    shell::headless::RecordingLinkOpener* m_opener = nullptr;
    std::optional<shell::Application> m_application;
};

TEST_F(PreferenceCommands, SavesAndReadsTextValues) {
    start();
    EXPECT_EQ(run("get_preference", R"({"key":"theme"})"), "ok:null");
    EXPECT_EQ(run("save_preference", R"({"key":"theme","value":"dark"})"), "ok:null");
    EXPECT_EQ(run("get_preference", R"({"key":"theme"})"), "ok:\"dark\"");
    EXPECT_EQ(run("save_preference", R"({"key":"empty","value":""})"), "ok:null");
    // A saved empty text comes back as text, distinct from the null of a key that was never saved.
    EXPECT_EQ(run("get_preference", R"({"key":"empty"})"), "ok:\"\"");
    EXPECT_EQ(run("save_preference", R"({"key":"n","value":5})"),
              "error:invalid args `value` for command `save_preference`: invalid type: integer `5`, expected a string");
    // The temporary stream lives until the end of the full expression, so its buffer is still
    // valid while the string is read from it.
    auto saved = json::parse(
        std::string(std::istreambuf_iterator<char>(std::ifstream(preferences_file()).rdbuf()), {}));
    ASSERT_TRUE(saved.has_value());
    // Comparing the whole file also shows that the refused key n left no entry.
    EXPECT_EQ(*saved, (nlohmann::json{{"theme", "dark"}, {"empty", ""}}));
}

TEST_F(PreferenceCommands, HandEditedFilesReadAsNullWhereNotText) {
    std::filesystem::create_directories(preferences_file().parent_path());
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // application starts.
    std::ofstream(preferences_file()) << R"({"count": 5, "name": "x"})";
    start();
    EXPECT_EQ(run("get_preference", R"({"key":"count"})"), "ok:null");
    EXPECT_EQ(run("get_preference", R"({"key":"name"})"), "ok:\"x\"");
}

TEST_F(PreferenceCommands, BrokenFileReadsEmptyAndIsReplacedOnSave) {
    std::filesystem::create_directories(preferences_file().parent_path());
    std::ofstream(preferences_file()) << "not json";
    start();
    EXPECT_EQ(run("get_preference", R"({"key":"name"})"), "ok:null");
    EXPECT_EQ(run("save_preference", R"({"key":"a","value":"b"})"), "ok:null");
    std::string text(std::istreambuf_iterator<char>(std::ifstream(preferences_file()).rdbuf()), {});
    // The unreadable text is gone entirely: the file holds the new pair and nothing else.
    EXPECT_EQ(json::parse(text).value(), (nlohmann::json{{"a", "b"}}));
}

// Twenty tool processes save a key each at once while this process, as the desktop program
// does, keeps the store open and saves beside them: every answered save stays in the file,
// and the open store reads what the others saved.
TEST_F(PreferenceCommands, SavesOfManyProcessesAndTheOpenStoreAllStay) {
    start();
    EXPECT_EQ(run("save_preference", R"({"key":"program-first","value":"a"})"), "ok:null");
    // The first tool call creates the store; the concurrent ones below find it in place.
    const auto first_answer = m_home / "answer-first";
    pid_t first = start_invoke("get_preference", R"({"key":"program-first"})", first_answer);
    ASSERT_EQ(::waitpid(first, nullptr, 0), first);
    // The tool prints bare JSON and a line break, without the prefix run() adds. The value itself
    // was saved by this process, so the two share one store.
    ASSERT_EQ(tovik::testing::read_file(first_answer), "\"a\"\n");

    nlohmann::json expected = {{"program-first", "a"}};
    // The second round starts after this process has saved its own key, so the tools then write to
    // a file that both sides have changed.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<pid_t> children;
        for (int i = 0; i < 20; ++i) {
            const std::string key = "process-" + std::to_string(round) + "-" + std::to_string(i);
            // The key carries the round but the value does not: process-0-7 and process-1-7 both
            // hold "value 7".
            expected[key] = "value " + std::to_string(i);
            children.push_back(start_invoke("save_preference",
                                            nlohmann::json{{"key", key}, {"value", expected[key]}}.dump(),
                                            m_home / ("answer-" + std::to_string(i))));
        }
        // All children are started before the first is waited for, which lets their saves overlap;
        // all have ended before their answers are read.
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(tovik::testing::read_file(m_home / ("answer-" + std::to_string(i))), "null\n") << i;
        const std::string own_key = "program-after-" + std::to_string(round);
        EXPECT_EQ(run("save_preference", nlohmann::json{{"key", own_key}, {"value", "b"}}.dump().c_str()), "ok:null");
        expected[own_key] = "b";
        // Read through the store this process has held open since before that tool ran.
        EXPECT_EQ(run("get_preference", ("{\"key\":\"process-" + std::to_string(round) + "-7\"}").c_str()),
                  "ok:\"value 7\"");
    }
    std::string text(std::istreambuf_iterator<char>(std::ifstream(preferences_file()).rdbuf()), {});
    // 43 keys in all: the first one, two rounds of 20 from the tools, and one of this process
    // after each round.
    EXPECT_EQ(json::parse(text).value(), expected);
}

// A value (or key) of more than 1 MiB is refused with a sentence and leaves the file as it
// was; one of exactly 1 MiB is kept.
TEST_F(PreferenceCommands, RefusesTextAboveOneMebibyteBeforeWriting) {
    start();
    EXPECT_EQ(run("save_preference", R"({"key":"theme","value":"dark"})"), "ok:null");
    // The earlier save gives the refusals below an existing file to leave unchanged.
    const std::string before(std::istreambuf_iterator<char>(std::ifstream(preferences_file()).rdbuf()), {});
    // 1,048,576 characters; the refused text is one longer.
    const std::string limit(1024 * 1024, 'x');
    const std::string above = limit + "x";
    struct Case {
        std::string key, value, answer;
    };
    // Each case puts just one of the two texts over the limit, so the message must name the right
    // one.
    const Case cases[] = {
        {"big", above, "error:A preference value can hold at most 1 MiB of text."},
        {above, "v", "error:A preference key can hold at most 1 MiB of text."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(run("save_preference", nlohmann::json{{"key", c.key}, {"value", c.value}}.dump().c_str()), c.answer);
        const std::string after(std::istreambuf_iterator<char>(std::ifstream(preferences_file()).rdbuf()), {});
        EXPECT_EQ(after, before);
    }
    // The request around this value is itself longer than 1 MiB, so the limit applies to the
    // value's text and not to the whole body.
    EXPECT_EQ(run("save_preference", nlohmann::json{{"key", "big"}, {"value", limit}}.dump().c_str()), "ok:null");
    EXPECT_EQ(run("get_preference", R"({"key":"big"})"), "ok:" + nlohmann::json(limit).dump());
}

TEST_F(PreferenceCommands, OpensOnlyWebAndMailLinks) {
    start();
    const char* refusal =
        "error:Tovik opens only web (http or https) and email (mailto) links outside the program.";
    struct Case {
        const char* body;
        std::string expected;
    };
    const Case cases[] = {
        {R"({"url":"https://example.com/a?b=c"})", "ok:null"},
        {R"({"url":"mailto:someone@example.com"})", "ok:null"},
        {R"({"url":"file:///etc/passwd"})", refusal},
        {R"({"url":"/usr/share/applications/x.desktop"})", refusal},
        {R"x({"url":"javascript:alert(1)"})x", refusal},
        // The opener gets the address the check read: the URL parser drops the spaces and
        // control characters around it and the tabs and line breaks within.
        {R"({"url":" https://example.com/lead"})", "ok:null"},
        {R"({"url":"\u0001https://example.com/control \t"})", "ok:null"},
        {R"({"url":"ht\ntps://example.com/broken"})", "ok:null"},
        {R"({"url":" file:///etc/passwd"})", refusal},
        {R"x({"url":"\tjavascript:alert(1)"})x", refusal},
        {R"({})", "error:invalid args `url` for command `open_external`: command open_external missing required key url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(run("open_external", c.body), c.expected);
    }
    // The five accepted links in call order, already stripped; a refused one would show up here as
    // an extra entry if it had reached the opener.
    EXPECT_EQ(m_opener->opened(), (std::vector<std::string>{"https://example.com/a?b=c", "mailto:someone@example.com",
                                                            "https://example.com/lead", "https://example.com/control",
                                                            "https://example.com/broken"}));
}

}  // namespace
}  // namespace tovik::app
