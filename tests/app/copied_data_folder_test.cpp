// A data folder copied with its links (`cp -al`), whose store and the files beside it the
// person then replaced by copies, as the refusal of a linked store says: the lock files of
// both folders are still one file each. A window beside the other folder's window, a call
// and a restore request in either folder are refused with the sentence that names a lock
// file and says what to do, never that another folder's window is running; once the
// person has done what the sentences say, each folder keeps its processes to itself: a
// restore is requested and applied in the copy, and a carrier killed there has its run
// repaired by the copy's next call, while the original's window goes on. Every process is
// a real program, a real tool call, or (for the original's window) a process holding a
// window's locks.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <algorithm>
#include <vector>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "data_safety/instance_lock.h"
#include "data_safety/linked_files.h"
#include "data_safety/pending_restore.h"
#include "platform/file_lock.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

class CopiedDataFolder : public ::testing::Test {
protected:
    int invoke(const InvokeFolders& folders, const std::string& command, const std::string& arguments) {
        return wait_for_exit(start_invoke(folders, command, arguments, home.path() / "answer"));
    }
    std::string answer() const { return file_text(home.path() / "answer"); }

    // The desktop program started in `folders` without a display, as a person starts a
    // second window: what it writes on standard error, or "exit N" when it did not end
    // with code 0.
    std::string window_start_error(const InvokeFolders& folders) {
        const fs::path err = home.path() / "window-err";
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME='" + folders.data_home.string() +
                                    "' XDG_STATE_HOME='" + folders.state_home.string() + "' '" TOVIK_PROGRAM
                                    "' </dev/null >/dev/null 2>'" + err.string() + "'";
        const int status = std::system(command.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return "exit " + std::to_string(status);
        return file_text(err);
    }

    // The files a refusal of a data folder's linked files names, in its order; none for
    // another answer.
    static std::vector<std::string> refused_files(const std::string& text) {
        const std::string start = " with another folder (hard links, as a folder copied with cp -al keeps, or "
                                  "symbolic links to files elsewhere): ";
        const auto at = text.find(start);
        const auto end = text.find(", so Tovik cannot keep", at);
        if (at == std::string::npos || end == std::string::npos)
            return {};
        std::string list = text.substr(at + start.size(), end - at - start.size());
        std::vector<std::string> files;
        for (std::size_t from = 0; from <= list.size();) {
            std::size_t next = std::min(list.find(", ", from), list.find(" and ", from));
            if (next == std::string::npos)
                next = list.size();
            files.push_back(list.substr(from, next - from));
            from = next + (list.compare(next, 2, ", ") == 0 ? 2 : 5);
        }
        return files;
    }

    TemporaryDirectory home;
    const InvokeFolders original{home.path() / "original", home.path() / "original-state"};
    const InvokeFolders copy{home.path() / "copy", home.path() / "copy-state"};
    const fs::path original_dir = original.data_home / "app.tovik.desktop";
    const fs::path copy_dir = copy.data_home / "app.tovik.desktop";
};

// In a child process: holds the original folder's window locks, as its window does, until
// the test ends it.
[[noreturn]] void hold_window_locks(const fs::path& data_home, int ready) {
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", data_home.string());
    auto mark = data_safety::mark_window_start();
    auto instance = data_safety::acquire_single_instance_lock();
    const char signal = mark && instance ? 'y' : 'n';
    if (instance && mark)
        mark->release();
    if (::write(ready, &signal, 1) != 1)
        ::_exit(1);
    ::pause();
    ::_exit(0);
}

TEST_F(CopiedDataFolder, ACopyWithLinkedLockFilesIsRefusedByNameUntilEachFolderHasItsOwn) {
    ASSERT_EQ(invoke(original, "list_workers", "{}"), 0) << answer();
    {
        auto connection = MUST(store::open_database_at(original_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        MUST(connection.execute_batch(long_worker_sql("long", 300)));
    }
    ASSERT_EQ(invoke(original, "create_local_backup", "{}"), 0) << answer();
    const auto id_at = answer().find("\"id\":\"") + 6;
    const std::string backup = answer().substr(id_at, answer().find('"', id_at) - id_at);
    ASSERT_TRUE(backup.starts_with("backup-")) << answer();

    // The original's window runs.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t window = ::fork();
    if (window == 0)
        hold_window_locks(original.data_home, ready[1]);
    struct Ended {
        pid_t pid;
        ~Ended() {
            ::kill(pid, SIGKILL);
            (void)wait_for_exit(pid);
        }
    } window_ends{window};
    char signal = 0;
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    ASSERT_EQ(signal, 'y');

    // The folder copied with its links; its store and the files beside it replaced by
    // copies, as the refusal of a linked store advises.
    fs::create_directories(copy.data_home);
    ASSERT_EQ(std::system(("cp -al '" + original_dir.string() + "' '" + copy_dir.string() + "'").c_str()), 0);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path file = copy_dir / (std::string("tovik.sqlite") + suffix);
        if (!fs::exists(file))
            continue;
        const fs::path kept = home.path() / "store-copy";
        fs::copy_file(file, kept);
        fs::remove(file);
        fs::rename(kept, file);
    }

    // Refused in the copy, a window, a call and a restore request, with one sentence that
    // names every lock file the copy shares, never that another folder's window is running.
    const std::string window_error = window_start_error(copy);
    EXPECT_EQ(window_error.find(data_safety::already_running_text), std::string::npos) << window_error;
    const std::vector<std::string> shared = refused_files(window_error);
    for (const char* lock : {".instance.lock", ".start-up.lock", ".window-start.lock",
                             ".tovik.sqlite.writer-turns/next", ".tovik.sqlite.writer-turns/turns"})
        EXPECT_NE(std::ranges::find(shared, (copy_dir / lock).string()), shared.end()) << lock << "\n" << window_error;
    for (const std::string& file : shared)
        EXPECT_TRUE(file.starts_with(copy_dir.string()) && file.find("tovik.sqlite-") == std::string::npos) << file;
    for (const auto& [command, arguments] :
         {std::pair<std::string, std::string>{"list_workers", "{}"},
          std::pair<std::string, std::string>{"request_local_restore", R"({"id":")" + backup + "\"}"}}) {
        SCOPED_TRACE(command);
        EXPECT_NE(invoke(copy, command, arguments), 0);
        EXPECT_EQ(refused_files(answer()), shared) << answer();
        EXPECT_EQ(answer().find("open in a window"), std::string::npos) << answer();
        EXPECT_NE(answer().find("cp -a rather than cp -al"), std::string::npos) << answer();
    }
    EXPECT_FALSE(fs::exists(copy_dir / "pending-restore.json"));

    // The person deletes, in the copy, every file the refusal names, as it says, once, and
    // calls again.
    for (const std::string& file : shared)
        fs::remove(file);
    ASSERT_EQ(invoke(copy, "list_workers", "{}"), 0) << answer();
    EXPECT_EQ(window_start_error(copy).find(data_safety::already_running_text), std::string::npos);

    // Each folder now keeps its processes to itself: the original's window still runs ...
    EXPECT_EQ(window_start_error(original), std::string(data_safety::already_running_text) + "\n");
    // ... a carrier killed in the copy has its run repaired by the copy's next call ...
    const pid_t carrier = start_run_carrier(copy, "long", home.path() / "carrier", RunReached::running);
    ASSERT_GT(carrier, 0);
    ::kill(carrier, SIGKILL);
    (void)wait_for_exit(carrier);
    ASSERT_EQ(invoke(copy, "list_workers", "{}"), 0) << answer();
    EXPECT_TRUE(run_state(copy, "long").starts_with("failed")) << run_state(copy, "long");
    // ... and a restore requested in the copy is applied by the copy's next call.
    ASSERT_EQ(invoke(copy, "request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
    EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_at_next_start_text).dump() + "\n");
    ASSERT_EQ(invoke(copy, "list_workers", "{}"), 0) << answer();
    EXPECT_FALSE(fs::exists(copy_dir / "pending-restore.json"));
    EXPECT_FALSE(fs::exists(copy_dir / "pending-restore.blocked"));
    EXPECT_EQ(file_text(copy_dir / "recovery-notice.txt"), data_safety::restore_success_notice);
    EXPECT_EQ(run_state(copy, "long"), "none");
    EXPECT_FALSE(fs::exists(original_dir / "recovery-notice.txt"));
}

// A data folder copied with its links and nothing replaced: a call in the copy is refused
// with one sentence that names the store's files and every lock file, and once the person
// has done what it says (the lock files deleted, the store's files replaced by copies) the
// next call works, in the copy and in the original, each on its own store.
TEST_F(CopiedDataFolder, ACopyWithItsStoreLinkedNamesEveryLinkedFileInOneSentence) {
    ASSERT_EQ(invoke(original, "list_workers", "{}"), 0) << answer();
    {
        auto connection = MUST(store::open_database_at(original_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        MUST(connection.execute_batch(long_worker_sql("long", 20)));
    }
    // The original's store open in this process, so that its log and shared memory are there.
    auto live = MUST(store::open_database_at(original_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
    ASSERT_TRUE(live.execute_batch("INSERT INTO app_settings(key,value_json,updated_at) VALUES('live','1',1)"));
    fs::create_directories(copy.data_home);
    ASSERT_EQ(std::system(("cp -al '" + original_dir.string() + "' '" + copy_dir.string() + "'").c_str()), 0);

    EXPECT_NE(invoke(copy, "list_workers", "{}"), 0);
    const std::string refusal = answer();
    const std::vector<std::string> shared = refused_files(refusal);
    std::vector<std::string> locks;
    std::vector<std::string> stores;
    for (const std::string& file : shared)
        (fs::path(file).filename().string().starts_with("tovik.sqlite") ? stores : locks).push_back(file);
    EXPECT_EQ(stores, (std::vector<std::string>{(copy_dir / "tovik.sqlite").string(),
                                                (copy_dir / "tovik.sqlite-wal").string(),
                                                (copy_dir / "tovik.sqlite-shm").string()}))
        << refusal;
    for (const char* lock : {".instance.lock", ".start-up.lock", ".window-start.lock"})
        EXPECT_NE(std::ranges::find(locks, (copy_dir / lock).string()), locks.end()) << lock << "\n" << refusal;
    std::vector<fs::path> lock_paths(locks.begin(), locks.end());
    std::vector<fs::path> store_paths(stores.begin(), stores.end());
    EXPECT_NE(refusal.find(data_safety::linked_files_text(copy_dir, lock_paths, store_paths)), std::string::npos)
        << refusal;

    // What the sentence says, done once.
    for (const std::string& file : locks)
        fs::remove(file);
    for (const std::string& file : stores) {
        const fs::path kept = home.path() / "store-copy";
        fs::copy_file(file, kept);
        fs::remove(file);
        fs::rename(kept, file);
    }
    ASSERT_EQ(invoke(copy, "list_workers", "{}"), 0) << answer();
    ASSERT_EQ(invoke(original, "list_workers", "{}"), 0) << answer();
    EXPECT_EQ(MUST(store::query_integer(live, "SELECT COUNT(*) FROM app_settings WHERE key='live'")), 1);

    EXPECT_EQ(data_safety::linked_files_text("/d", {"/d/.instance.lock", "/d/.start-up.lock"}, {"/d/tovik.sqlite"}),
              "The data folder /d shares 3 files with another folder (hard links, as a folder copied with cp -al "
              "keeps, or symbolic links to files elsewhere): /d/.instance.lock, /d/.start-up.lock and "
              "/d/tovik.sqlite, so Tovik cannot keep the processes of the two folders apart. Copy the data folder "
              "without links (cp -a rather than cp -al), or, while no Tovik uses this folder, delete the lock files "
              "(/d/.instance.lock and /d/.start-up.lock) and replace the store's files (/d/tovik.sqlite) by copies "
              "of them; Tovik then makes its own, and nothing was written to them.");
}

}  // namespace
}  // namespace tovik::testing
