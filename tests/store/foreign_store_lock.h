#pragma once
// A sqlite3 process that holds a store's lock, as another program would: the lock is
// another process's, which SQLite's waits meet exactly as they meet a running tool's.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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
// lets it go.
class LockHolder {
public:
    LockHolder(const std::filesystem::path& database, const std::filesystem::path& folder,
               std::chrono::milliseconds hold, LockKind kind = LockKind::write)
        : m_said(folder / "holder.out") {
        const auto script = folder / "holder.sql";
        std::ofstream(script) << (kind == LockKind::write ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE")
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

}  // namespace tovik::testing
