// The program and the developer tool run as processes, against data directories of the
// test's own.

#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <chrono>
#include <iostream>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "app/setup.h"
#include "app/store_wait.h"
#include "app/xvfb_server.h"
#include "data_safety/crash_points.h"
#include "data_safety/pending_restore.h"
#include "data_safety/store_occupancy.h"
#include "platform/file_lock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/time_and_ids/clock.h"

namespace {

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string quote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_home = std::filesystem::temp_directory_path() /
                 ("tovik-entry-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
    }
    void TearDown() override { std::filesystem::remove_all(m_home); }

    std::filesystem::path data_dir() const { return m_home / "app.tovik.desktop"; }

    // The program runs without a display: where it has one, a start that fails also shows
    // its line in a dialog and ends only once the dialog is closed (start_failure_test.cpp).
    // Here the standard error and the exit code are what is read.
    // Standard input is `input` (none: nothing).
    Outcome run(const std::string& program, const std::vector<std::string>& args,
                const std::optional<std::string>& input = std::nullopt) {
        std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME=" + quote(m_home.string()) +
                              " XDG_STATE_HOME=" + quote((m_home / "state").string()) + " " + quote(program);
        for (const auto& arg : args)
            command += " " + quote(arg);
        std::string in = "/dev/null";
        if (input) {
            in = (m_home / "in").string();
            std::ofstream(in, std::ios::binary) << *input;
        }
        command += " >" + quote((m_home / "out").string()) + " 2>" + quote((m_home / "err").string()) + " <" +
                   quote(in);
        int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(m_home / "out"), read_file(m_home / "err")};
    }

    // Starts the desktop program on the test's own X server, and returns once the program
    // has replaced the child (its exec is done). With HangUp::ignored it starts as nohup
    // starts a program, ignoring SIGHUP.
    enum class HangUp { default_action, ignored };
    pid_t spawn_desktop(HangUp hang_up = HangUp::default_action) {
        std::filesystem::remove(m_home / "desktop-out");
        std::filesystem::remove(m_home / "desktop-err");
        int exec_done[2];
        if (pipe2(exec_done, O_CLOEXEC) != 0)
            return -1;
        pid_t child = fork();
        if (child == 0) {
            setenv("XDG_DATA_HOME", m_home.c_str(), 1);
            setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
            setenv("DISPLAY", m_display.display().c_str(), 1);
            std::string out = (m_home / "desktop-out").string();
            std::string err = (m_home / "desktop-err").string();
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            if (hang_up == HangUp::ignored)
                std::signal(SIGHUP, SIG_IGN);
            execl(TOVIK_PROGRAM, TOVIK_PROGRAM, nullptr);
            _exit(127);
        }
        // The pipe's writing end closes with the exec: the read then ends.
        close(exec_done[1]);
        char ignored = 0;
        while (read(exec_done[0], &ignored, 1) > 0) {
        }
        close(exec_done[0]);
        return child;
    }

    // Starts the desktop program on the test's own X server and waits until its setup
    // has run.
    pid_t start_desktop() {
        const pid_t child = spawn_desktop();
        for (int i = 0; i < 1200; ++i) {
            if (read_file(m_home / "desktop-out").find("[startup] webview window label=workspace-shell") != std::string::npos)
                return child;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "the desktop program did not finish its setup: " << read_file(m_home / "desktop-err");
        return child;
    }

    // A program ended by a signal answers 128 and the signal's number, as a shell says it.
    int stop(pid_t child) {
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }

    // How a program asked to end by SIGTERM ended: its code as stop() answers it, and how
    // long it took. A program still running after `bound` is killed and answers -1: the
    // bound is one a person would long have noticed, never the figure looked for.
    struct End {
        int code = -1;
        std::chrono::duration<double> took{};
    };
    End terminate_within(pid_t child, std::chrono::seconds bound, int signal = SIGTERM) {
        const auto asked = std::chrono::steady_clock::now();
        kill(child, signal);
        int status = 0;
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() - asked > bound) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return {-1, std::chrono::steady_clock::now() - asked};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const int code =
            WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
        return {code, std::chrono::steady_clock::now() - asked};
    }

    // The store's write-ahead log and shared-memory index, which a process leaves beside the
    // store when it ends without closing its connections.
    // The test's own connections, which the store keeps open when idle, are closed first.
    std::vector<std::string> store_companions_left() const {
        tovik::store::close_idle_connections();
        std::vector<std::string> left;
        for (const char* suffix : {"-wal", "-shm"})
            if (std::filesystem::exists(data_dir() / (std::string("tovik.sqlite") + suffix)))
                left.push_back(std::string("tovik.sqlite") + suffix);
        return left;
    }

    // Makes a backup through the tool and answers its identity.
    std::string make_backup() {
        auto made = run(TOVIK_INVOKE_PROGRAM, {"create_local_backup"});
        EXPECT_EQ(made.exit_code, 0) << made.err;
        auto id_at = made.out.find("\"id\":\"");
        if (id_at == std::string::npos)
            return {};
        return made.out.substr(id_at + 6, made.out.find('"', id_at + 6) - id_at - 6);
    }

    std::string worker_names(const std::filesystem::path& store_file) {
        auto connection = tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite);
        EXPECT_TRUE(connection);
        auto statement =
            connection->prepare("SELECT group_concat(name, ',') FROM (SELECT name FROM workers ORDER BY id)");
        EXPECT_TRUE(statement && *statement->step());
        return *statement->row().text(0);
    }

    std::filesystem::path m_home;
    tovik::testing::XvfbServer m_display;
};

std::string_view crash_target;

// A restore that a start began and a crash interrupted just after it set the store aside:
// the store's write-ahead log, which holds a committed row, still lies in the data folder.
// The tool beside a running instance refuses and creates nothing; holding the lock, it
// finishes the restore as a start would, and the log stays with its store.
TEST_F(ProgramTest, InvokeToolNeverCreatesAStoreWhileARestoreIsUnderWay) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    const auto store_file = data_dir() / "tovik.sqlite";
    {
        auto connection = tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite);
        ASSERT_TRUE(connection->execute_batch(
            "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
            "VALUES('w1','Saved','Buy','active',1,1);"));
    }
    std::string id = make_backup();
    ASSERT_FALSE(id.empty());
    pid_t writer = fork();
    if (writer == 0) {  // commits a row into the log and ends without a checkpoint
        auto connection = tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite);
        bool written = connection && connection->execute_batch(
            "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
            "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
            "VALUES('w2','Logged','Buy','active',1,1);");
        _exit(written ? 0 : 1);
    }
    int status = 0;
    waitpid(writer, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ofstream(data_dir() / "pending-restore.json")
        << R"({"id":")" << id << R"(","operation":"123","rollbackBackupId":"backup-1"})";
    pid_t start = fork();
    if (start == 0) {
        setenv("XDG_DATA_HOME", m_home.c_str(), 1);
        crash_target = "restore-set-aside-tovik.sqlite";
        tovik::data_safety::set_crash_point_hook([](std::string_view point) {
            if (point == crash_target)
                raise(SIGKILL);
        });
        (void)tovik::data_safety::apply_pending_restore();
        _exit(0);
    }
    waitpid(start, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_FALSE(std::filesystem::exists(store_file));
    auto log = read_file(data_dir() / "tovik.sqlite-wal");
    ASSERT_FALSE(log.empty());

    int held = ::open((data_dir() / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    auto beside = run(TOVIK_INVOKE_PROGRAM, {"list_workers"});
    EXPECT_EQ(beside.exit_code, 1);
    EXPECT_EQ(beside.err, std::string(tovik::app::running_instance_preparing_text) + "\n");
    EXPECT_FALSE(std::filesystem::exists(store_file));
    EXPECT_EQ(read_file(data_dir() / "tovik.sqlite-wal"), log);
    ::close(held);

    auto owner = run(TOVIK_INVOKE_PROGRAM, {"list_workers"});
    EXPECT_EQ(owner.exit_code, 0) << owner.err;
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    EXPECT_EQ(worker_names(store_file), "Saved");
    const auto kept = m_home / "kept";
    std::filesystem::create_directories(kept);
    for (const char* name : {"tovik.sqlite", "tovik.sqlite-wal"})
        std::filesystem::copy_file(data_dir() / "restore-rollback-123" / name, kept / name);
    EXPECT_EQ(worker_names(kept / "tovik.sqlite"), "Saved,Logged");
}

// The restore request restarts the desktop program; the tool has nothing to restart: it
// answers in one line what happens next and ends at once, and its next call applies the
// restore as the program's next start would, once no other process is inside the store.
TEST_F(ProgramTest, InvokeToolEndsAtOnceAfterARestoreRequest) {
    struct Case {
        const char* name;
        bool another_process_inside;
        const char* line;
    };
    const Case cases[] = {
        {"nothing else inside the store", false, tovik::data_safety::restore_at_next_start_text},
        {"another process inside the store", true, tovik::data_safety::restore_after_others_text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_home);
        std::filesystem::create_directories(m_home);
        ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
        std::string id = make_backup();
        ASSERT_FALSE(id.empty());
        // A share of the store's occupancy lock, as each process inside the store holds.
        std::optional<tovik::platform::FileLock> inside;
        if (c.another_process_inside) {
            auto share = tovik::platform::FileLock::acquire(data_dir() / tovik::data_safety::store_occupancy_lock_file,
                                                            tovik::platform::LockMode::Shared,
                                                            tovik::platform::LockWait::DontWait);
            ASSERT_TRUE(share);
            inside.emplace(std::move(*share));
        }
        // The guard only keeps a fault from holding the suite for the tool's hour.
        auto requested =
            run("timeout", {"120", TOVIK_INVOKE_PROGRAM, "request_local_restore", R"({"id":")" + id + "\"}"});
        EXPECT_EQ(requested.exit_code, 0) << requested.err;
        // The answer's channel carries JSON, as for any other command.
        EXPECT_EQ(requested.out, nlohmann::json(c.line).dump() + "\n");
        EXPECT_EQ(requested.err, "");
        EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        inside.reset();

        auto next = run(TOVIK_INVOKE_PROGRAM, {"list_workers"});
        EXPECT_EQ(next.exit_code, 0) << next.err;
        EXPECT_EQ(next.err, "");
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt").rfind("Backup restored and verified.", 0), 0u);
    }
}

// A window that starts while a tool carries a long run leaves the recorded restore for a
// later start: it opens on the data as it is, with the notice that says so, and the run
// goes on to its end there. The window's next start, the tool gone, restores.
TEST_F(ProgramTest, AWindowStartLeavesARestoreForLaterWhileAToolCarriesARun) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    const auto store_file = data_dir() / "tovik.sqlite";
    {
        auto connection = tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite);
        ASSERT_TRUE(connection->execute_batch(tovik::testing::long_worker_sql("long", 1000)));
    }
    std::string id = make_backup();
    ASSERT_FALSE(id.empty());
    auto run_status = [&](const std::filesystem::path& file) {
        auto connection = tovik::store::open_database_at(file, tovik::store::OpenMode::ReadWrite);
        auto statement = connection->prepare(
            "SELECT COALESCE((SELECT status FROM worker_runs WHERE worker_id='long'), 'none')");
        EXPECT_TRUE(statement && *statement->step());
        return *statement->row().text(0);
    };
    pid_t carrier = tovik::testing::start_run_carrier({m_home, m_home / "state"}, "long", m_home / "carrier",
                                                      tovik::testing::RunReached::running);
    ASSERT_EQ(run_status(store_file), "running");
    std::ofstream(data_dir() / "pending-restore.json")
        << R"({"id":")" << id << R"(","operation":"123","rollbackBackupId":"backup-1"})";

    pid_t desktop = start_desktop();
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "restore-rollback-123"));
    EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"), tovik::data_safety::restore_deferred_notice);
    EXPECT_NE(read_file(m_home / "desktop-err").find(tovik::data_safety::restore_deferred_notice), std::string::npos);
    EXPECT_EQ(tovik::testing::wait_for_exit(carrier), 0) << read_file(m_home / "carrier");
    EXPECT_EQ(run_status(store_file), "completed");
    EXPECT_EQ(stop(desktop), 0);

    desktop = start_desktop();
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt").rfind("Backup restored and verified.", 0), 0u);
    EXPECT_EQ(run_status(store_file), "none");
    EXPECT_EQ(run_status(data_dir() / "restore-rollback-123/tovik.sqlite"), "completed");
    EXPECT_EQ(stop(desktop), 0);
}

// Only the window can restart: a restore the tool recorded beside it would leave the window
// running scheduled work on the store the next start replaces. The tool refuses before
// anything is written (no request, no rollback backup).
TEST_F(ProgramTest, InvokeToolRefusesARestoreWhileAWindowRuns) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    std::string id = make_backup();
    ASSERT_FALSE(id.empty());
    auto backups = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(data_dir() / "backups"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const auto backups_before = backups();
    pid_t desktop = start_desktop();
    auto requested = run("timeout", {"120", TOVIK_INVOKE_PROGRAM, "request_local_restore", R"({"id":")" + id + "\"}"});
    EXPECT_EQ(requested.exit_code, 1);
    EXPECT_EQ(requested.err,
              "Tovik is open in a window. Restore this backup from the window, or close Tovik first and try again.\n");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.writing"));
    EXPECT_EQ(backups(), backups_before);
    EXPECT_EQ(stop(desktop), 0);
}

// The processes WebKit started for the window's pages write their website data into the
// state folder as they end, after the window has gone. The program ends after them, so
// nothing it started still writes into its folders (here the test's home, which the test
// then removes) once it has ended. The network process is held still for a while as the
// program ends, as a loaded machine may keep it: the program waits for it meanwhile.
TEST_F(ProgramTest, NothingTheWindowStartedOutlivesIt) {
    auto state_of = [](pid_t pid) -> std::optional<std::pair<char, pid_t>> {
        std::string text = read_file("/proc/" + std::to_string(pid) + "/stat");
        auto name_end = text.rfind(')');
        if (name_end == std::string::npos || name_end + 4 >= text.size())
            return std::nullopt;
        return std::pair{text[name_end + 2], static_cast<pid_t>(std::atoi(text.c_str() + name_end + 4))};
    };
    auto network_process_of = [&](pid_t parent) -> std::optional<pid_t> {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
                continue;
            const pid_t pid = std::atoi(name.c_str());
            std::error_code error;
            auto program = std::filesystem::read_symlink(entry.path() / "exe", error);
            auto state = state_of(pid);
            if (!error && state && state->second == parent && program.filename() == "WebKitNetworkProcess")
                return pid;
        }
        return std::nullopt;
    };
    auto tree = [&] {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_home))
            files.push_back(entry.path().string() + " " +
                            std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        std::sort(files.begin(), files.end());
        return files;
    };
    pid_t desktop = start_desktop();
    std::optional<pid_t> network;
    for (int i = 0; i < 200 && !network; ++i) {
        network = network_process_of(desktop);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(network);
    ASSERT_EQ(kill(*network, SIGSTOP), 0);
    ASSERT_EQ(kill(desktop, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    EXPECT_EQ(waitpid(desktop, &status, WNOHANG), 0) << "the program ended while its network process was held";
    ASSERT_EQ(kill(*network, SIGCONT), 0);
    if (waitpid(desktop, &status, 0) == desktop) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto state = state_of(*network);
    EXPECT_TRUE(!state || state->first == 'Z') << "the network process still runs";
    const auto ended = tree();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(tree(), ended);
}

TEST_F(ProgramTest, InvokeToolAnswersLikeTheWorkspaceWindow) {
    auto logged = run(TOVIK_INVOKE_PROGRAM, {"debug_log", R"({"message":"from the shell"})"});
    EXPECT_EQ(logged.exit_code, 0);
    // Standard output carries the answer alone, so a caller's text cannot put a line there
    // of its own; the diagnostic line goes to standard error.
    EXPECT_EQ(logged.out, "null\n");
    EXPECT_EQ(logged.err, "[Brindlecove] from the shell\n");
    // A command that never opens the store leaves it unmade; the first that uses it makes it.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "tovik.sqlite"));
    EXPECT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).out, "[]\n");
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "tovik.sqlite"));

    auto saved = run(TOVIK_INVOKE_PROGRAM, {"save_preference", R"({"key":"k","value":"v"})"});
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    EXPECT_EQ(run(TOVIK_INVOKE_PROGRAM, {"get_preference", R"({"key":"k"})"}).out, "\"v\"\n");

    // An error text is printed whole: a NUL in it, which would end a C string, is escaped.
    auto with_nul = run(TOVIK_INVOKE_PROGRAM, {"resolve_delayed_worker_start",
                                               R"({"workerId":"w","scheduledFor":1,"retryAt":1,"action":"a\u0000b"})"});
    EXPECT_EQ(with_nul.exit_code, 1);
    EXPECT_EQ(with_nul.out, "");
    EXPECT_EQ(with_nul.err, "invalid args `action` for command `resolve_delayed_worker_start`: unknown variant "
                            "`a\\u0000b`, expected `retry` or `skip`\n");

    auto unknown = run(TOVIK_INVOKE_PROGRAM, {"no_such_command"});
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_EQ(unknown.err, "Command no_such_command not found\n");

    auto refused = run(TOVIK_INVOKE_PROGRAM, {"debug_log", R"({"message":"x"})", "--window", "focused-site-abc",
                                              "--url", "https://example.com/"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "This page cannot use that Tovik command. Use the local Tovik controls.\n");

    // A call the tool cannot make exits 2, as the README says: arguments that are not JSON,
    // no command, or a third argument.
    for (const std::vector<std::string>& unusable :
         {std::vector<std::string>{"debug_log", "{oops"}, {}, {"debug_log", "{}", "{}"}}) {
        auto refused_call = run(TOVIK_INVOKE_PROGRAM, unusable);
        EXPECT_EQ(refused_call.exit_code, 2) << refused_call.err;
        EXPECT_FALSE(refused_call.err.empty());
    }
}

// A running instance owns the store's live runs: a call from the shell while it holds the
// lock must not take them for runs that a crash left behind; without an instance it does.
// The calls write (a setting): a run that records no carrier (an older build's) is taken for
// interrupted only by a start's repairs, which a call that only reads leaves to the next
// that writes.
TEST_F(ProgramTest, InvokeToolLeavesTheRunsOfARunningInstanceAlone) {
    const std::vector<std::string> writing_call = {"set_tovik_setting", R"({"key":"seen","value":true})"};
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    const auto store_file = data_dir() / "tovik.sqlite";
    auto run_status = [&] {
        auto connection = tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite);
        auto statement = connection->prepare("SELECT status FROM worker_runs WHERE id='r1'");
        EXPECT_TRUE(statement && *statement->step());
        return *statement->row().text(0);
    };
    {
        auto connection = tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite);
        ASSERT_TRUE(connection);
        ASSERT_TRUE(connection->execute_batch(
            "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) VALUES('w1','Deals','Buy','running',1,1);"
            "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) "
            "VALUES('r1','w1','running',1,'manual','live',1);"));
    }
    int held = ::open((data_dir() / ".instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(run(TOVIK_INVOKE_PROGRAM, writing_call).exit_code, 0);
    EXPECT_EQ(run_status(), "running");
    ::close(held);
    EXPECT_EQ(run(TOVIK_INVOKE_PROGRAM, writing_call).exit_code, 0);
    EXPECT_EQ(run_status(), "failed");
}

TEST_F(ProgramTest, OnlyOneDesktopInstanceRuns) {
    pid_t first = start_desktop();
    auto second = run(TOVIK_PROGRAM, {});
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.err, "Tovik is already running. Open the existing window.\n");
    // Only the first argument selects the agent mode, and only exactly.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--other", "--mcp"}, {"--MCP"}, {"--mcp=1"}}) {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(run(TOVIK_PROGRAM, args).err, "Tovik is already running. Open the existing window.\n");
    }
    // The agent mode takes no lock: it serves its (empty) input and ends normally.
    auto agent = run(TOVIK_PROGRAM, {"--mcp"});
    EXPECT_EQ(agent.exit_code, 0);
    EXPECT_EQ(agent.err, "");
    EXPECT_EQ(agent.out, "");
    EXPECT_EQ(stop(first), 0);
    // The lock is gone with its process.
    pid_t again = start_desktop();
    EXPECT_EQ(stop(again), 0);
}

TEST_F(ProgramTest, PendingRestoreThatCannotBeAppliedStopsBeforeTheStore) {
    std::filesystem::create_directories(data_dir());
    std::ofstream(data_dir() / "pending-restore.json") << "{}";
    for (int attempt = 0; attempt < 2; ++attempt) {  // the lock is released each time
        auto outcome = run(TOVIK_PROGRAM, {});
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.err.rfind("Tovik recovery stopped safely: ", 0), 0u) << outcome.err;
    }
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "tovik.sqlite"));
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
}

// The agent connection names the executable that runs, wherever it was copied, and that
// executable serves it; only what JSON requires is escaped in its path.
TEST_F(ProgramTest, TheAgentConnectionNamesTheCopyThatRuns) {
    auto folder = m_home / "Tovik copy \xc3\xa9 back\\slash";
    std::filesystem::create_directories(folder);
    auto copy = folder / "tovik-invoke";
    std::filesystem::copy_file(TOVIK_INVOKE_PROGRAM, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    auto config = run(copy.string(), {"agent_connection_config"});
    EXPECT_EQ(config.exit_code, 0) << config.err;
    std::string escaped;
    for (char c : copy.string())
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    EXPECT_EQ(config.out, R"({"mcpServers":{"tovik":{"args":["--mcp"],"command":")" + escaped + "\"}}}\n");

    // What the configuration names is started as the agent starts it, and it answers the
    // handshake.
    auto agent = run(copy.string(), {"--mcp"},
                     R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
                     R"("capabilities":{},"clientInfo":{"name":"agent","version":"1"}}})"
                     "\n");
    EXPECT_EQ(agent.exit_code, 0) << agent.err;
    EXPECT_EQ(agent.err, "");
    EXPECT_EQ(agent.out.rfind(R"({"id":1,"jsonrpc":"2.0","result":{)", 0), 0u) << agent.out;
    EXPECT_NE(agent.out.find(R"("serverInfo":{"name":"tovik")"), std::string::npos) << agent.out;
}

// A restore recorded before the last exit is applied by the next start before the store
// opens: the backup's files are in place, the replaced ones kept in the rollback folder,
// the request is gone and the notice written, and the program starts on the result.
TEST_F(ProgramTest, ARecordedRestoreIsAppliedByTheNextStart) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    auto made = run(TOVIK_INVOKE_PROGRAM, {"create_local_backup"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    auto id_at = made.out.find("\"id\":\"");
    ASSERT_NE(id_at, std::string::npos) << made.out;
    std::string id = made.out.substr(id_at + 6, made.out.find('"', id_at + 6) - id_at - 6);
    std::filesystem::create_directories(data_dir() / "screenshots");
    std::ofstream(data_dir() / "screenshots/later.png") << "taken after the backup";
    std::ofstream(data_dir() / "pending-restore.json")
        << R"({"id":")" << id << R"(","operation":"123","rollbackBackupId":"backup-1"})";

    pid_t desktop = start_desktop();
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "screenshots/later.png"));
    EXPECT_EQ(read_file(data_dir() / "restore-rollback-123/screenshots/later.png"), "taken after the backup");
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "restore-rollback-123/tovik.sqlite"));
    EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt").rfind("Backup restored and verified.", 0), 0u);
    EXPECT_EQ(stop(desktop), 0);
}


// Three workers due by their schedule, each passing one item through 15,000 steps that keep
// it: the window's scheduler starts them, and each runs for a minute or more.
void add_long_scheduled_workers(const std::filesystem::path& store_file) {
    auto connection = MUST(tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite));
    for (const char* id : {"long_a", "long_b", "long_c"}) {
        std::vector<tovik::testing::WorkerStepRow> steps = {{"create_items", R"({"items":[{"title":"One"}]})"}};
        steps.resize(15001, {"limit_items", R"({"maximum":1000})"});
        MUST(connection.execute_batch(tovik::testing::local_worker_sql(id, steps)));
    }
    MUST(tovik::store::execute(connection,
                               "UPDATE workers SET schedule_type='hourly',schedule_config='{}',next_run_at=?1",
                               tovik::store::now_ms() - 60'000));
}

std::string query_text(const std::filesystem::path& store_file, const std::string& sql) {
    auto connection = MUST(tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite));
    auto value = MUST(tovik::store::query_row(connection, "SELECT CAST((" + sql + ") AS TEXT)",
                                              [](const tovik::store::Row& row) {
        return row.optional_text(0);
    }));
    return value && *value ? **value : "";
}

// The window carrying long runs ends within moments of SIGTERM: its runs stop between two
// steps rather than being driven to their end, and the next start fails them as interrupted.
TEST_F(ProgramTest, SigtermEndsAWindowCarryingLongRunsAtOnce) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    const auto store_file = data_dir() / "tovik.sqlite";
    add_long_scheduled_workers(store_file);
    const pid_t desktop = start_desktop();
    const std::string under_way =
        "SELECT COUNT(*) FROM worker_runs r WHERE r.status='running' AND EXISTS(SELECT 1 FROM worker_step_runs s "
        "WHERE s.worker_run_id=r.id AND s.status='completed')";
    for (int i = 0; i < 900 && query_text(store_file, under_way) != "3"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (query_text(store_file, under_way) != "3") {
        terminate_within(desktop, std::chrono::seconds(30));
        FAIL() << "the three runs were not under way: " << read_file(m_home / "desktop-err");
    }

    const End end = terminate_within(desktop, std::chrono::seconds(30));
    std::cout << "The window ended " << end.took.count() << " s after SIGTERM.\n";
    EXPECT_EQ(end.code, 0) << "after " << end.took.count() << " s; " << read_file(m_home / "desktop-err");
    EXPECT_EQ(store_companions_left(), std::vector<std::string>{});
    EXPECT_EQ(query_text(store_file, "SELECT COUNT(*) FROM worker_runs WHERE status='completed'"), "0");

    // A tool's start, which repairs what ended processes left, fails each run with the
    // sentence of work that Tovik's closing interrupted.
    auto repaired = run(TOVIK_INVOKE_PROGRAM, {"get_worker", R"({"id":"long_a"})"});
    ASSERT_EQ(repaired.exit_code, 0) << repaired.err;
    EXPECT_EQ(query_text(store_file, "SELECT group_concat(status||': '||error_summary,' | ') FROM worker_runs"),
              "failed: Tovik closed before this step finished. Completed earlier steps were kept; review the run "
              "before retrying from here. | failed: Tovik closed before this step finished. Completed earlier "
              "steps were kept; review the run before retrying from here. | failed: Tovik closed before this step "
              "finished. Completed earlier steps were kept; review the run before retrying from here.");
}

// Whether the process has begun its start: it holds the mark of a windowed start, which
// its main takes first.
bool began_its_start(pid_t pid) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable).filename() == ".window-start.lock")
            return true;
    }
    return false;
}

// SIGTERM, and SIGHUP (a closed terminal), at any moment of a start, from its first step
// until its window runs, end it with code 0 and its store's log folded back. The moments
// are counted from that first step, which follows the dynamic loader's placing of the
// libraries (a tenth of a second or more on a busy machine), so that each row lands in the
// program's own start.
TEST_F(ProgramTest, SigtermAtAnyMomentOfAStartEndsItWithCodeZero) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    for (int signal : {SIGTERM, SIGHUP})
        for (int delay_ms : {0, 20, 50, 100, 150, 250, 400, 700, 1200, 2500}) {
            SCOPED_TRACE(std::string(signal == SIGTERM ? "SIGTERM " : "SIGHUP ") + std::to_string(delay_ms) +
                         " ms after the start began");
            const pid_t desktop = spawn_desktop();
            for (int i = 0; i < 30'000 && !began_its_start(desktop); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            const End end = terminate_within(desktop, std::chrono::seconds(30), signal);
            EXPECT_EQ(end.code, 0) << read_file(m_home / "desktop-err");
            EXPECT_EQ(store_companions_left(), std::vector<std::string>{});
        }
}

// A program started ignoring SIGHUP (nohup) was asked to outlive its terminal: a SIGHUP
// leaves its window running, and SIGTERM still ends it with code 0.
TEST_F(ProgramTest, AWindowStartedIgnoringHangUpsOutlivesItsTerminal) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    const pid_t desktop = spawn_desktop(HangUp::ignored);
    for (int i = 0; i < 1200 && read_file(m_home / "desktop-out").find("[startup] webview window label=workspace-shell") ==
                                    std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(kill(desktop, SIGHUP), 0);
    // An end would begin at once; the wait only gives it the time to show.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    int status = 0;
    EXPECT_EQ(waitpid(desktop, &status, WNOHANG), 0);
    const End end = terminate_within(desktop, std::chrono::seconds(30));
    EXPECT_EQ(end.code, 0) << read_file(m_home / "desktop-err");
    EXPECT_EQ(store_companions_left(), std::vector<std::string>{});
}

// SIGTERM a moment after the start, as its first window is about to open, ends it within
// a second: a window's loop that a request to end keeps from running opens no window
// afterwards, so nothing keeps WebKit's processes alive behind the program's end. The
// moments are counted from the start's first step, as above.
TEST_F(ProgramTest, SigtermSoonAfterTheStartEndsItWithinASecond) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    for (int delay_ms : {75, 125, 200}) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE("SIGTERM " + std::to_string(delay_ms) + " ms after the start, round " +
                         std::to_string(round + 1));
            const pid_t desktop = spawn_desktop();
            for (int i = 0; i < 30'000 && !began_its_start(desktop); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
            const End end = terminate_within(desktop, std::chrono::seconds(30));
            std::cout << "SIGTERM " << delay_ms << " ms after the start: ended after " << end.took.count()
                      << " s." << std::endl;
            EXPECT_EQ(end.code, 0) << read_file(m_home / "desktop-err");
            EXPECT_LT(end.took.count(), 1.0);
        }
    }
}

// SIGTERM while the start waits for a store that another program holds ends the wait, and
// the program, with code 0.
TEST_F(ProgramTest, SigtermDuringTheWaitForAHeldStoreEndsTheStartWithCodeZero) {
    ASSERT_EQ(run(TOVIK_INVOKE_PROGRAM, {"list_workers"}).exit_code, 0);
    const auto store_file = data_dir() / "tovik.sqlite";
    std::optional<End> end;
    {
        auto holder = MUST(tovik::store::open_database_at(store_file, tovik::store::OpenMode::ReadWrite));
        MUST(holder.execute_batch("BEGIN IMMEDIATE"));
        const pid_t desktop = spawn_desktop();
        for (int i = 0; i < 600 && read_file(m_home / "desktop-err").find(tovik::app::store_held_notice_text) ==
                                       std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_NE(read_file(m_home / "desktop-err").find(tovik::app::store_held_notice_text), std::string::npos);
        end = terminate_within(desktop, std::chrono::seconds(30));
        MUST(holder.execute_batch("ROLLBACK"));
    }
    EXPECT_EQ(end->code, 0) << read_file(m_home / "desktop-err");
    EXPECT_EQ(store_companions_left(), std::vector<std::string>{});
}

}  // namespace
