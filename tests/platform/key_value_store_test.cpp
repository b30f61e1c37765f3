#include "platform/shell/key_value_store.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "platform/killed_at_rename.h"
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
        // A byte order mark, as editors on other systems write it, is read past.
        {"after a byte order mark", "\xEF\xBB\xBF" R"({"theme": "dark"})", nlohmann::json("dark")},
        {"a byte order mark alone", "\xEF\xBB\xBF", std::nullopt},
        {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" R"({"theme": "dark"})", std::nullopt},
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

// What reads as no keys without being empty may be a person's own edit: it stays readable
// as empty, and the save that replaces it first keeps it beside under the first free name.
TEST_F(KeyValueStoreTest, ASaveKeepsAFileThatReadsAsNoKeysBesideItFirst) {
    const std::string hand_edit = "{\n  \"theme\": \"dark\",\n  \"zoom\": 1.25,\n}\n";
    const std::string not_an_object = R"(["theme","dark"])";
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path&)> make;
        const char* already_kept;        // a copy an earlier save kept, or null
        const char* kept_as;             // the name the file is kept under, or null when nothing is kept
        std::optional<std::string> kept;  // what the kept file holds; none for the FIFO kept as it is
    };
    const Case cases[] = {
        {"a trailing comma after a hand edit", [&](const auto& path) { write_file(path, hand_edit); }, nullptr,
         "preferences.json.unreadable", hand_edit},
        {"a JSON value that is not an object", [&](const auto& path) { write_file(path, not_an_object); }, nullptr,
         "preferences.json.unreadable", not_an_object},
        {"a FIFO", [](const auto& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, nullptr,
         "preferences.json.unreadable", std::nullopt},
        {"a second unreadable file", [&](const auto& path) { write_file(path, hand_edit); }, "earlier",
         "preferences.json.unreadable-2", hand_edit},
        {"an empty file", [](const auto& path) { write_file(path, ""); }, nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TemporaryDirectory folder;
        const auto path = folder.path() / "preferences.json";
        c.make(path);
        if (c.already_kept)
            write_file(folder.path() / "preferences.json.unreadable", c.already_kept);
        KeyValueStorePlugin plugin([&] { return Result<std::filesystem::path>(folder.path()); });
        auto store = plugin.open("preferences.json").value();
        EXPECT_FALSE(store->get("theme").has_value());
        store->set("lastTab", "tasks");
        auto saved = finished_within_bound([store] { return store->save(); });
        ASSERT_TRUE(saved.has_value()) << "saving did not finish";
        ASSERT_TRUE(*saved) << saved->error();
        EXPECT_EQ(nlohmann::json::parse(read_file(path)), (nlohmann::json{{"lastTab", "tasks"}}));

        std::vector<std::string> expected = {"preferences.json", "preferences.json.lock"};
        if (c.already_kept)
            expected.push_back("preferences.json.unreadable");
        if (c.kept_as)
            expected.push_back(c.kept_as);
        std::sort(expected.begin(), expected.end());
        auto names = [&] {
            std::vector<std::string> found;
            for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
                found.push_back(entry.path().filename().string());
            std::sort(found.begin(), found.end());
            return found;
        };
        EXPECT_EQ(names(), expected);
        if (c.already_kept) {
            EXPECT_EQ(read_file(folder.path() / "preferences.json.unreadable"), c.already_kept);
        }
        if (c.kept_as) {
            std::error_code error;
            const auto kept = folder.path() / c.kept_as;
            if (c.kept) {
                EXPECT_EQ(read_file(kept), *c.kept);
            } else {
                EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(kept, error)));
            }
        }
        // The file is an object now: the next save keeps nothing more.
        store->set("theme", "light");
        ASSERT_TRUE(store->save());
        EXPECT_EQ(names(), expected);
    }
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
            EXPECT_EQ(saved->error(), "Could not read " + path.string() + ": " + c.save_failure);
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
    // A folder where the file should be cannot be read, even by root, and is left alone.
    std::filesystem::create_directory(file());
    write_file(file() / "inside", "kept");
    auto store = open_preferences();
    store->set("theme", "dark");
    auto saved = store->save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not read " + file().string() + ": Is a directory");
    EXPECT_EQ(read_file(file() / "inside"), "kept");
    EXPECT_EQ(store->get("theme"), nlohmann::json("dark"));
    // No temporary file is left beside it, only the lock file that saves share.
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"preferences.json", "preferences.json.lock"}));
}

// A save in a process that has run out of descriptors: its read of the file fails, and
// descriptors come free again before it would write (another thread closed two: one for the
// folder it syncs, one for its temporary). The save is refused and the preferences saved
// before stay whole, where a save that took the unread file for empty replaced them with
// its own keys.
// The descriptors are freed a moment after the save opens its lock, which it does just
// before it reads. On a busy machine that moment can fall before the read (the save then
// reads the file and keeps its keys) or after the save's attempt to create its temporary
// ("Could not create a file beside …"): such a round shows nothing and is run again.
TEST_F(KeyValueStoreTest, ASaveWhoseReadFailsLeavesTheFileAsItIs) {
    const std::string before = "{\n  \"theirs\": \"kept\"\n}";
    const std::filesystem::path answer = m_folder.path() / "answer";
    const auto shows_nothing = [&](const std::string& answered) {
        return answered.starts_with("Could not create a file beside " + file().string() + ": ") ||
               (answered == "saved" && read_file(file()).find("\"theirs\": \"kept\"") != std::string::npos);
    };
    std::string answered;
    for (int round = 0; round < 20 && (round == 0 || shows_nothing(answered)); ++round) {
        write_file(file(), before);
        const pid_t child = ::fork();
        if (child == 0) {
            auto store = open_preferences();
            // Enough keys that merging and writing them takes many milliseconds after the read.
            for (int i = 0; i < 200'000; ++i)
                store->set("key" + std::to_string(i), i);
            struct rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(3);
            const int opens = ::inotify_init1(IN_CLOEXEC);
            if (opens < 0 || ::inotify_add_watch(opens, m_folder.path().c_str(), IN_OPEN) < 0)
                ::_exit(3);
            std::vector<int> filler;
            for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
                filler.push_back(fd);
            if (filler.size() < 3)
                ::_exit(3);
            // One descriptor for the save's lock; the last two come free while the save merges.
            ::close(filler.front());
            const std::vector<int> freed_later(filler.end() - 2, filler.end());
            std::thread frees_two([opens, freed_later] {
                alignas(inotify_event) char events[4096];
                for (bool lock_opened = false; !lock_opened;) {
                    const ssize_t length = ::read(opens, events, sizeof events);
                    for (ssize_t at = 0; at < length;) {
                        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                        lock_opened = lock_opened || (event->len > 0 && std::string_view(event->name) == "preferences.json.lock");
                        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                    }
                    if (length <= 0)
                        break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                for (int fd : freed_later)
                    ::close(fd);
            });
            auto saved = store->save();
            frees_two.join();
            for (std::size_t i = 1; i + 2 < filler.size(); ++i)
                ::close(filler[i]);
            write_file(answer, saved ? std::string("saved") : std::string(saved.error()));
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        answered = read_file(answer);
    }
    EXPECT_EQ(answered, "Could not read " + file().string() + ": Too many open files");
    const std::string after = read_file(file());
    EXPECT_TRUE(after == before) << after.substr(0, 200);
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"answer", "preferences.json", "preferences.json.lock"}));
}

// A save killed after writing its temporary and before renaming it over the file leaves the
// file whole and the temporary beside it; the sweep at the next start removes the
// temporary, never while a save holds the lock, and nothing else that is there.
TEST_F(KeyValueStoreTest, WhatASaveKilledBeforeItsRenameLeftIsSweptWhenNoSaveRuns) {
    const std::string before = "{\n  \"theirs\": \"kept\"\n}";
    write_file(file(), before);
    ASSERT_TRUE(testing::killed_at_first_rename([&] {
        auto store = open_preferences();
        store->set("mine", "lost with the process");
        (void)store->save();
    }));
    std::vector<std::string> temporaries;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        if (entry.path().filename().string().starts_with("preferences.json.") &&
            entry.path().filename() != "preferences.json.lock")
            temporaries.push_back(entry.path().filename().string());
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_EQ(read_file(m_folder.path() / temporaries[0]), "{\n  \"mine\": \"lost with the process\",\n  \"theirs\": \"kept\"\n}");
    EXPECT_EQ(read_file(file()), before);
    // Names that no save writes, and a folder of a temporary's name, stay.
    write_file(m_folder.path() / "preferences.json.bak", "a copy");
    write_file(m_folder.path() / "preferences.json.backup", "a copy");
    write_file(m_folder.path() / "preferences.json.saving-abc-12", "a copy");
    write_file(m_folder.path() / "other.json.saving-Ab3dE9", "another store's");
    std::filesystem::create_directory(m_folder.path() / "preferences.json.saving-Folder");

    {
        auto saving = platform::FileLock::acquire(file().string() + ".lock", platform::LockMode::Exclusive,
                                                  platform::LockWait::DontWait);
        ASSERT_TRUE(saving.has_value());
        remove_unfinished_saves(file());
        EXPECT_TRUE(std::filesystem::exists(m_folder.path() / temporaries[0]));
    }
    remove_unfinished_saves(file());
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.path()))
        entries.push_back(entry.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"other.json.saving-Ab3dE9", "preferences.json",
                                                 "preferences.json.backup", "preferences.json.bak",
                                                 "preferences.json.lock", "preferences.json.saving-Folder",
                                                 "preferences.json.saving-abc-12"}));
    EXPECT_EQ(read_file(file()), before);
}

// The names beside the file that are a save's temporaries.
std::vector<std::string> temporaries_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("preferences.json.saving-"))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Processes that only save (tool and agent calls) never start a window, so their next save
// removes what killed saves left: a writer killed before its rename leaves its temporary,
// and another process's save removes it; a save that meets a live writer standing between
// writing its temporary and renaming it waits for its lock and leaves that temporary alone.
TEST_F(KeyValueStoreTest, TheNextSaveOfAnyProcessRemovesWhatKilledSavesLeft) {
    write_file(file(), "{\n  \"theirs\": \"kept\"\n}");
    ASSERT_TRUE(testing::killed_at_first_rename([&] {
        auto store = open_preferences();
        store->set("killed", "lost with the process");
        (void)store->save();
    }));
    const std::vector<std::string> left = temporaries_in(m_folder.path());
    ASSERT_EQ(left.size(), 1u);

    testing::HeldAtFirstRename live([&] {
        auto store = open_preferences();
        store->set("live", "held at its rename");
        (void)store->save();
    });
    // The live writer's save, from another process, removed the killed writer's temporary
    // before writing its own.
    ASSERT_TRUE(live.reached());
    const std::vector<std::string> with_live = temporaries_in(m_folder.path());
    ASSERT_EQ(with_live.size(), 1u);
    EXPECT_NE(with_live, left);

    // Another process's save, seen opening the saves' lock, which the live writer holds.
    const int opens = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(opens, 0);
    ASSERT_GE(::inotify_add_watch(opens, m_folder.path().c_str(), IN_OPEN), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        auto store = open_preferences();
        store->set("other", "saved after");
        ::_exit(store->save() ? 0 : 1);
    }
    bool lock_opened = false;
    alignas(inotify_event) char events[4096];
    while (!lock_opened) {
        const ssize_t length = ::read(opens, events, sizeof events);
        if (length <= 0)
            break;
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            lock_opened = lock_opened || (event->len > 0 && std::string_view(event->name) == "preferences.json.lock");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(opens);
    ASSERT_TRUE(lock_opened);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(temporaries_in(m_folder.path()), with_live);

    EXPECT_TRUE(live.release());
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(temporaries_in(m_folder.path()), std::vector<std::string>{});
    EXPECT_EQ(read_file(file()), "{\n  \"other\": \"saved after\",\n  \"theirs\": \"kept\"\n}");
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
