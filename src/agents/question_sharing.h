#pragma once
// What single-question codes and recurring links share: the question store opener, the
// lock file that keeps agent calls apart from a restore, the codes and their stored
// hashes, and the loader of a question as an agent sees it.
// docs/locks-and-threads.md lists every lock file and thread of the program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/file_lock.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::agents {

inline constexpr std::string_view code_unavailable_text =
    "This question code is unavailable. Ask the user to share the open question again.";
inline constexpr std::string_view restoring_text =
    "The workspace is being restored. Retry after Tovik reopens.";
inline constexpr std::string_view busy_text = "Tovik is busy. Retry this request.";

enum class StoreAccess { read_only, read_write };

// Opens `tovik.sqlite` in `data_dir` without ever creating it, with foreign keys on and a
// 2-second busy timeout. Any failure is `code_unavailable_text`.
Result<store::Database> open_question_store(const std::filesystem::path& data_dir, StoreAccess access);

// The agent-side lock file that a server keeps open from one call to the next, and the
// folder it was opened in.
struct KeptAgentLockFile {
    std::optional<platform::KeptLockFile> file;
    std::filesystem::path data_dir;
};

// The agent-side lock of one call, let go of when destroyed.
class AgentQuestionLock {
public:
    explicit AgentQuestionLock(platform::KeptLockFile&& own) : m_own(std::move(own)) {}
    explicit AgentQuestionLock(platform::KeptLockFile& kept) : m_kept(&kept) {}
    AgentQuestionLock(AgentQuestionLock&& other) noexcept
        : m_own(std::move(other.m_own)), m_kept(std::exchange(other.m_kept, nullptr)) {}
    AgentQuestionLock& operator=(AgentQuestionLock&&) = delete;
    ~AgentQuestionLock() {
        if (m_kept)
            m_kept->unlock();
    }

private:
    std::optional<platform::KeptLockFile> m_own;  // closing it lets go of the lock
    platform::KeptLockFile* m_kept = nullptr;     // stays open for the next call
};

// The agent side: a shared lock on `.agent-questions.lock` beside the store's real file
// (store::store_locks_folder, as a restore takes it), taken without waiting and refused
// with restoring_text while a restore is pending. A call that only reads (`read_only`)
// goes on when a start left that restore for later (store/replacement/recorded_restore.h);
// one that stores something (`read_write`: an answer, a delivery) is refused then too,
// since the restore would erase what it stored. With `kept`, the lock is taken on the file
// the server keeps open (opened into it first when it holds none, holds one of another
// folder, or holds one that lost its name) instead of on an open of its own.
Result<AgentQuestionLock> acquire_agent_question_lock(const std::filesystem::path& data_dir, StoreAccess access,
                                                      KeptAgentLockFile* kept = nullptr);

// The application side: creates the lock file beside the store's real file when missing;
// takes no lock.
Result<> ensure_agent_question_lock_file(const std::filesystem::path& data_dir);

// Ends the agent server's use of the store as every process of the program ends it
// (store::end_store_use), under the agent-side lock as each call is, so that it never
// touches a store a restore is replacing; nothing when the lock cannot be had (a restore
// under way, or sharing never enabled, when the server wrote nothing). Never fails.
void end_agent_store_use() noexcept;

// 32 secure random bytes in URL-safe base64 without padding (43 characters).
Result<std::string> generate_sharing_code();
// The lowercase hexadecimal SHA-256 of the code's bytes: what the store keeps.
std::string hash_sharing_code(std::string_view code);
// Exactly 43 ASCII letters, digits, "-" or "_".
bool has_sharing_code_form(std::string_view code);

struct ShareableQuestion {
    std::string question;
    std::string answer_type;
    std::vector<std::string> choices;
    std::string question_digest;
};

// {"answerType","choices","question"}.
nlohmann::json shareable_question_json(const ShareableQuestion& question);

// The open, shareable question of a live run (or of no run), read inside the caller's
// transaction; fails with the sentences a user or agent sees.
Result<ShareableQuestion> load_shareable_question(store::Database& connection, std::string_view request_id);

// Deletes links whose time is up, except those that handed out a question whose
// suggestion still waits for the user. Inside the caller's transaction.
Result<> delete_expired_question_links(store::Database& connection, std::int64_t now_ms);

// The plan version of the paused live run whose current question step waits on this
// open request, or nothing.
Result<std::optional<std::string>> workflow_question_plan_version(store::Database& connection,
                                                                  std::string_view request_id);

}  // namespace tovik::agents
