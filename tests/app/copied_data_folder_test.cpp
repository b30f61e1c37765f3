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
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "data_safety/instance_lock.h"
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

    // The path a lock-file refusal names, from the sentence's start; empty for another answer.
    static std::string refused_lock_file(const std::string& text) {
        const std::string start = "The lock file ";
        const auto at = text.find(start);
        const auto end = text.find(" has more than one name", at);
        if (at == std::string::npos || end == std::string::npos)
            return "";
        return text.substr(at + start.size(), end - at - start.size());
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

    // Refused in the copy, a window, a call and a restore request, by a lock file of the copy.
    const std::string window_error = window_start_error(copy);
    EXPECT_EQ(window_error.find(data_safety::already_running_text), std::string::npos) << window_error;
    EXPECT_EQ(window_error, platform::lock_file_with_second_name_text(copy_dir / data_safety::window_start_mark_file,
                                                                       platform::LockFileLink::hard_link) +
                                "\n");
    for (const auto& [command, arguments] :
         {std::pair<std::string, std::string>{"list_workers", "{}"},
          std::pair<std::string, std::string>{"request_local_restore", R"({"id":")" + backup + "\"}"}}) {
        SCOPED_TRACE(command);
        EXPECT_NE(invoke(copy, command, arguments), 0);
        EXPECT_TRUE(refused_lock_file(answer()).starts_with(copy_dir.string())) << answer();
        EXPECT_EQ(answer().find("open in a window"), std::string::npos) << answer();
        EXPECT_NE(answer().find("cp -a rather than cp -al"), std::string::npos) << answer();
    }
    EXPECT_FALSE(fs::exists(copy_dir / "pending-restore.json"));

    // The person deletes, in the copy, each file a refusal names, as it says, and calls again.
    std::set<std::string> deleted;
    auto call_deleting_named_files = [&](const std::string& command, const std::string& arguments) {
        int code = invoke(copy, command, arguments);
        for (int round = 0; round < 12 && code != 0; ++round) {
            const std::string named = refused_lock_file(answer());
            if (!named.starts_with(copy_dir.string()) || !deleted.insert(named).second)
                break;
            fs::remove(named);
            code = invoke(copy, command, arguments);
        }
        return code;
    };
    ASSERT_EQ(call_deleting_named_files("list_workers", "{}"), 0) << answer();
    for (const char* lock : {".instance.lock", ".start-up.lock", ".window-start.lock"})
        EXPECT_TRUE(deleted.contains((copy_dir / lock).string())) << lock;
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
    ASSERT_EQ(call_deleting_named_files("request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
    EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_at_next_start_text).dump() + "\n");
    ASSERT_EQ(invoke(copy, "list_workers", "{}"), 0) << answer();
    EXPECT_FALSE(fs::exists(copy_dir / "pending-restore.json"));
    EXPECT_FALSE(fs::exists(copy_dir / "pending-restore.blocked"));
    EXPECT_EQ(file_text(copy_dir / "recovery-notice.txt"), data_safety::restore_success_notice);
    EXPECT_EQ(run_state(copy, "long"), "none");
    EXPECT_FALSE(fs::exists(original_dir / "recovery-notice.txt"));
}

}  // namespace
}  // namespace tovik::testing
