#include "platform/shell/key_value_store.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/test_environment.h"

namespace tovik::platform::shell {
namespace {

using testing::read_file;
using testing::write_file;

// Runs `work` on a thread of its own and answers its result, or nothing when it has not
// finished within a generous bound; the thread is then left behind, so that a hang fails the
// case instead of stopping the whole run.
template <class Work>
auto finished_within_bound(Work work) -> std::optional<decltype(work())> {
    auto task = std::make_shared<std::packaged_task<decltype(work())()>>(std::move(work));
    auto future = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
        return std::nullopt;
    return future.get();
}

class KeyValueStoreTest : public ::testing::Test {
protected:
    KeyValueStoreTest() : m_plugin([this] { return Result<std::filesystem::path>(m_folder.path()); }) {}

    std::shared_ptr<KeyValueStore> open_preferences() {
        auto store = m_plugin.open("preferences.json");
        EXPECT_TRUE(store.has_value()) << store.error();
        return *store;
    }
    std::filesystem::path file() const { return m_folder.path() / "preferences.json"; }

    testing::TemporaryDirectory m_folder;
    KeyValueStorePlugin m_plugin;
};

TEST_F(KeyValueStoreTest, SavesTheWholeStoreAsAnIndentedObject) {
    auto store = open_preferences();
    EXPECT_FALSE(store->get("theme").has_value());
    store->set("theme", "dark");
    store->set("lastTab", "");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(read_file(file()), "{\n  \"lastTab\": \"\",\n  \"theme\": \"dark\"\n}");
    EXPECT_EQ(store->get("theme"), nlohmann::json("dark"));
    // The empty text is a stored value, not a missing one.
    EXPECT_EQ(store->get("lastTab"), nlohmann::json(""));
}

TEST_F(KeyValueStoreTest, SetReplacesAndLaterSavesRewriteTheFile) {
    auto store = open_preferences();
    store->set("theme", "dark");
    ASSERT_TRUE(store->save());
    store->set("theme", "light");
    EXPECT_EQ(store->get("theme"), nlohmann::json("light"));
    ASSERT_TRUE(store->save());
    EXPECT_EQ(nlohmann::json::parse(read_file(file())), (nlohmann::json{{"theme", "light"}}));
}

TEST_F(KeyValueStoreTest, FileContentDecidesWhatOpens) {
    struct Case {
        const char* name;
        std::string content;
        std::optional<nlohmann::json> theme;  // what get("theme") answers after opening
    };
    const Case cases[] = {
        {"hand-edited number", R"({"theme": 5})", nlohmann::json(5)},
        {"hand-edited null", R"({"theme": null})", nlohmann::json(nullptr)},
        {"text", R"({"theme": "dark"})", nlohmann::json("dark")},
        {"not JSON", R"({"theme": "dark")", std::nullopt},
        {"an array", R"([{"theme": "dark"}])", std::nullopt},
        {"a string", R"("theme")", std::nullopt},
        {"empty file", "", std::nullopt},
        // Deeper than the JSON reader allows: not JSON to this program.
        {"nested 128 deep", R"({"theme": "dark", "x": )" + std::string(127, '[') + std::string(127, ']') + "}",
         std::nullopt},
        {"nested 100,000 deep", R"({"theme": "dark", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        write_file(folder.path() / "preferences.json", c.content);
        KeyValueStorePlugin plugin([&] { return Result<std::filesystem::path>(folder.path()); });
        auto store = plugin.open("preferences.json").value();
        EXPECT_EQ(store->get("theme"), c.theme);
        EXPECT_TRUE(store->save());
    }
}

TEST_F(KeyValueStoreTest, InvalidFileIsReplacedByOnlyTheKeysSavedSince) {
    write_file(file(), "{\"old\": \"value\",");
    auto store = open_preferences();
    EXPECT_FALSE(store->get("old").has_value());
    store->set("fresh", "yes");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(nlohmann::json::parse(read_file(file())), (nlohmann::json{{"fresh", "yes"}}));
}

TEST_F(KeyValueStoreTest, LaterOpensShareTheStoreAndReadTheFileAsItStands) {
    write_file(file(), R"({"theme": "dark"})");
    auto first = open_preferences();
    EXPECT_EQ(first->get("theme"), nlohmann::json("dark"));
    // Another process saved since: the store answers what the file now holds.
    write_file(file(), R"({"theme": "light"})");
    auto second = m_plugin.open("./preferences.json").value();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->get("theme"), nlohmann::json("light"));
    first->set("lang", "de");
    EXPECT_EQ(second->get("lang"), nlohmann::json("de"));
}

TEST_F(KeyValueStoreTest, SaveMergesIntoTheFileAsItStands) {
    auto store = open_preferences();
    store->set("mine", "1");
    ASSERT_TRUE(store->save());
    // Another process saves its own key, and changes one of ours, beside this store.
    write_file(file(), R"({"mine": "changed elsewhere", "theirs": "2"})");
    store->set("later", "3");
    ASSERT_TRUE(store->save());
    EXPECT_EQ(nlohmann::json::parse(read_file(file())),
              (nlohmann::json{{"mine", "changed elsewhere"}, {"theirs", "2"}, {"later", "3"}}));
}

TEST_F(KeyValueStoreTest, NonRegularFilesReadAsEmptyWithoutBlocking) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* save_failure;  // the system's reason a save fails, or null when it replaces the file
    };
    const Case cases[] = {
        {"a FIFO", [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, nullptr},
        {"a link to a character device",
         [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); }, nullptr},
        {"a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); },
         "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        const auto path = folder.path() / "preferences.json";
        c.make(path);
        auto plugin = std::make_shared<KeyValueStorePlugin>(
            [base = folder.path()] { return Result<std::filesystem::path>(base); });
        auto opened = finished_within_bound([plugin] {
            auto store = plugin->open("preferences.json").value();
            return std::pair(store, store->get("theme"));
        });
        ASSERT_TRUE(opened.has_value()) << "opening and reading did not finish";
        auto store = opened->first;
        EXPECT_FALSE(opened->second.has_value());
        store->set("theme", "dark");
        auto saved = finished_within_bound([store] { return store->save(); });
        ASSERT_TRUE(saved.has_value()) << "saving did not finish";
        std::error_code error;
        if (c.save_failure) {
            ASSERT_FALSE(*saved);
            EXPECT_EQ(saved->error(), "Could not replace " + path.string() + ": " + c.save_failure);
        } else {
            // The odd file is replaced by a regular one, as an unreadable file is; nothing
            // was written through it.
            ASSERT_TRUE(*saved) << saved->error();
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)));
            EXPECT_EQ(read_file(path), "{\n  \"theme\": \"dark\"\n}");
        }
        EXPECT_EQ(store->get("theme"), nlohmann::json("dark"));
    }
}

TEST_F(KeyValueStoreTest, SaveCreatesMissingFolders) {
    auto store = m_plugin.open("nested/deeper/preferences.json").value();
    store->set("a", 1);
    ASSERT_TRUE(store->save());
    EXPECT_EQ(read_file(m_folder.path() / "nested/deeper/preferences.json"), "{\n  \"a\": 1\n}");
}

TEST_F(KeyValueStoreTest, FailedSaveAnswersTheFileSystemTextAndKeepsTheValue) {
    // A folder where the file should be makes the final rename fail, even for root.
    std::filesystem::create_directory(file());
    auto store = open_preferences();
    store->set("theme", "dark");
    auto saved = store->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not replace " + file().string() + ": Is a directory");
    EXPECT_EQ(store->get("theme"), nlohmann::json("dark"));
    // No temporary file is left beside it, only the lock file that saves share.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"preferences.json", "preferences.json.lock"}));
}

TEST_F(KeyValueStoreTest, OpenFailsWithTheDirectoryLookupText) {
    KeyValueStorePlugin plugin(
        [] { return Result<std::filesystem::path>(fail("Could not locate the application data directory")); });
    auto store = plugin.open("preferences.json");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), "Could not locate the application data directory");
}

TEST_F(KeyValueStoreTest, ConcurrentSetsAndSavesLoseNothing) {
    auto store = open_preferences();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int k = 0; k < 20; ++k) {
                store->set("key" + std::to_string(i) + "_" + std::to_string(k), k);
                EXPECT_TRUE(store->save());
            }
        });
    for (auto& thread : threads)
        thread.join();
    auto saved = nlohmann::json::parse(read_file(file()));
    EXPECT_EQ(saved.size(), 160u);
}

TEST(KeyValueStorePluginTest, DefaultsToTheApplicationDataDirectory) {
    testing::TemporaryDirectory folder;
    testing::ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", folder.path().string());
    KeyValueStorePlugin plugin;
    auto store = plugin.open("preferences.json").value();
    EXPECT_EQ(store->path(), folder.path() / "app.tovik.desktop" / "preferences.json");
}

}  // namespace
}  // namespace tovik::platform::shell
