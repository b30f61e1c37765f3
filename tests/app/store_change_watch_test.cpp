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

#include "app/watched_store_fixture.h"

namespace tovik::app {
namespace {

class StoreChangeWatch : public testing::WatchedStore {
protected:
    std::string database() const { return (m_home.path() / "app.tovik.desktop" / "tovik.sqlite").string(); }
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
