#include "platform/shell/key_value_store.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/test_environment.h"

namespace tovik::platform::shell {
namespace {

using testing::read_file;
using testing::write_file;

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

TEST_F(KeyValueStoreTest, FileIsLoadedOnceAndSharedByLaterOpens) {
    write_file(file(), R"({"theme": "dark"})");
    auto first = open_preferences();
    write_file(file(), R"({"theme": "light"})");
    auto second = m_plugin.open("./preferences.json").value();
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->get("theme"), nlohmann::json("dark"));
    first->set("lang", "de");
    EXPECT_EQ(second->get("lang"), nlohmann::json("de"));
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
    // No temporary file is left beside it.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1);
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
