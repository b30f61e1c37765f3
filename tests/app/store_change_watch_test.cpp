// The window's watch of the store against changes that other processes commit: a tool's
// write, and a write made while another process holds the store past the watch's short
// wait for it. The pages hear "store-changed" after each, and nothing while no process
// changes anything.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/program_services.h"
#include "app/store_change_watch.h"
#include "app/tool_store_fixture.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"

namespace tovik::app {
namespace {

namespace shell = platform::shell;

class StoreChangeWatch : public testing::ToolStore {
protected:
    void SetUp() override {
        ToolStore::SetUp();
        ApplicationParts parts;
        auto backend = std::make_unique<shell::headless::HeadlessShell>();
        m_headless = backend.get();
        parts.backend = std::move(backend);
        parts.link_opener = std::make_unique<shell::GioLinkOpener>();
        parts.clipboard = std::make_unique<shell::headless::MemoryClipboard>();
        m_application.emplace(MUST(build_application(std::move(parts), start_program_services(), {})));
        follow_store_changes(m_application->handle());
    }
    void TearDown() override { m_application.reset(); }

    std::size_t heard() const {
        std::size_t count = 0;
        for (const auto& event : m_headless->events())
            count += event.name == k_store_changed_event;
        return count;
    }

    // Waits up to ten seconds for more than `before` reports; answers how many came.
    std::size_t heard_after(std::size_t before) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (heard() <= before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return heard();
    }

    std::string database() const { return (m_home.path() / "app.tovik.desktop" / "tovik.sqlite").string(); }

    shell::headless::HeadlessShell* m_headless = nullptr;
    std::optional<shell::Application> m_application;
};

TEST_F(StoreChangeWatch, ReportsWhatOtherProcessesCommitAndNothingElse) {
    // A report would come within this while; this waits, it measures nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_EQ(heard(), 0u);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a tool's write", [&] { ASSERT_EQ(invoke("set_tovik_setting", R"({"key":"watched","value":1})"), 0) << answer(); }},
        // sqlite3 holds the store shut for three seconds, so every look of the watch in that
        // time finds it busy, and commits its write at the end.
        {"a write under a long hold",
         [&] {
             const std::string script = "sqlite3 '" + database() + "' <<'EOF'\nBEGIN EXCLUSIVE;\n"
                                        "INSERT INTO app_settings (key,value_json,updated_at) VALUES ('held','2',1);\n"
                                        ".system sleep 3\nCOMMIT;\nEOF\n";
             ASSERT_EQ(std::system(script.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = heard();
        c.change();
        EXPECT_GT(heard_after(before), before);
    }
}

}  // namespace
}  // namespace tovik::app
