#pragma once
// A sqlite3 process that holds a store's lock, as another program would: the lock is
// another process's, which SQLite's waits meet exactly as they meet a running tool's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern char** environ;

namespace tovik::testing {

enum class LockKind {
    write,      // BEGIN IMMEDIATE: others may still read
    exclusive,  // BEGIN EXCLUSIVE: others can neither write nor read
};

// A sqlite3 process that takes the store's write lock, says so, holds it for `hold` and
// lets it go. Begun while a Tovik process writes, it waits for that write's end, as
// another program with a busy timeout would.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& database, const std::filesystem::path& folder,
               std::chrono::milliseconds hold, LockKind kind = LockKind::write)
        : m_said(folder / "holder.out") {
        const auto script = folder / "holder.sql";
        std::ofstream(script) << ".timeout 10000\n" << (kind == LockKind::write ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE")
                              << ";\nINSERT INTO app_settings (key, value_json, updated_at) VALUES "
                                 "('held', '1', 0) ON CONFLICT(key) DO UPDATE SET updated_at = 0;\n.print held\n"
                                 ".shell sleep "
                              << static_cast<double>(hold.count()) / 1000.0 << "\nCOMMIT;\n";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, script.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string path = database.string();
        char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), path.data(), nullptr};
        if (posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() {
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    bool holds() const { return read_said().find("held") != std::string::npos; }
    // Whether it has got as far as it will: it holds the lock, or it has ended.
    bool settled() { return holds() || !running(); }
    // Whether the process still runs, and so still holds the lock once it has said so.
    bool running() {
        if (m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

private:
    std::string read_said() const {
        std::ifstream said(m_said);
        return {std::istreambuf_iterator<char>(said), std::istreambuf_iterator<char>()};
    }

    std::filesystem::path m_said;
    pid_t m_pid = -1;
};

// A sqlite3 process that opens a read of the store, says so, and keeps that snapshot
// until it is destroyed (its standard input closes), as another program's long read would.
class SnapshotReader {
public:
    SnapshotReader(const std::filesystem::path& database, const std::filesystem::path& folder)
        : m_said(folder / "reader.reading") {
        std::filesystem::remove(m_said);
        // Closed on exec, so that no other child keeps the reader's input open.
        int input[2];
        if (::pipe2(input, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string path = database.string();
        char* argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>("-batch"), path.data(), nullptr};
        if (posix_spawnp(&m_pid, "sqlite3", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(input[0]);
        m_input = input[1];
        // The mark is a file the reader makes once its snapshot is open.
        const std::string script =
            "BEGIN;\nSELECT count(*) FROM sqlite_master;\n.shell touch '" + m_said.string() + "'\n";
        (void)!::write(m_input, script.data(), script.size());
    }
    SnapshotReader(const SnapshotReader&) = delete;
    SnapshotReader& operator=(const SnapshotReader&) = delete;
    ~SnapshotReader() {
        if (m_input >= 0) {
            const std::string end = "COMMIT;\n";
            (void)!::write(m_input, end.data(), end.size());
            ::close(m_input);
        }
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }

    bool reads() const { return std::filesystem::exists(m_said); }

private:
    std::filesystem::path m_said;
    pid_t m_pid = -1;
    int m_input = -1;
};

}  // namespace tovik::testing
