/*
 * Locks and opens the store for agent calls, and makes the codes and question digests those calls
 * rely on. A call takes the shared lock with acquire_agent_question_lock before it opens the store
 * and holds it until its work is done, which keeps it apart from a restore. The functions that are
 * given a connection run their queries inside the caller's transaction. The store opener and the
 * question loader replace database errors with fixed sentences, while the expired-link and
 * plan-version queries pass them on.
 */
#include <sqlite3.h>

#include <chrono>
#include <new>
#include <system_error>

#include <nlohmann/json.hpp>

#include "agents/question_sharing.h"
#include "json/writer.h"
#include "platform/folders.h"
#include "questions/question_step_settings.h"
#include "store/replacement/recorded_restore.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "support/base64.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::agents {

namespace {

constexpr const char* lock_file_name = ".agent-questions.lock";
constexpr int question_store_busy_timeout_ms = 2000;
constexpr std::size_t max_shared_question_bytes = 8192;

bool is_shareable_answer_type(std::string_view type) {
    static constexpr std::string_view types[] = {
        "short_text", "long_text", "yes_no", "single_choice", "multiple_choice", "date",  "time",
        "date_time",  "location",  "price",  "number",        "url",             "contact_information"};
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

}  // namespace

Result<store::Database> open_question_store(const std::filesystem::path& data_dir, StoreAccess access) {
    // Neither choice includes SQLITE_OPEN_CREATE, so a missing store is a failure, not a new empty
    // file.
    int flags = access == StoreAccess::read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    auto database = store::Database::open_with_flags(data_dir / "tovik.sqlite", flags);
    // The settings of every connection of the program (a saved answer is synced before the
    // agent is told), with a shorter wait, so that a busy store is answered quickly.
    if (!database ||
        !store::apply_connection_settings(*database, std::chrono::milliseconds(question_store_busy_timeout_ms)))
        return fail(std::string(code_unavailable_text));
    return std::move(*database);
}

Result<AgentQuestionLock> acquire_agent_question_lock(const std::filesystem::path& data_dir, StoreAccess access,
                                                      KeptAgentLockFile* kept) {
    // A lock on a file that has lost its name would not meet one taken by a process that opens the
    // path now, so such a file is dropped and the path opened again.
    if (kept && kept->file && (kept->data_dir != data_dir || !kept->file->is_still_named()))
        kept->file.reset();
    std::optional<platform::KeptLockFile> own;
    if (!kept || !kept->file) {
        auto opened = platform::KeptLockFile::open(store::store_locks_folder(data_dir) / lock_file_name,
                                                   platform::LockFileOpen::OpenExisting);
        if (!opened && opened.error().failure == platform::LockFailure::SecondName)
            return fail(opened.error().message);
        if (!opened)
            return fail(std::string(code_unavailable_text));
        if (kept) {
            kept->file = std::move(*opened);
            kept->data_dir = data_dir;
        } else {
            own = std::move(*opened);
        }
    }
    platform::KeptLockFile& file = own ? *own : *kept->file;
    // Refused only when someone holds it exclusively: a restore is being applied.
    if (!file.lock(platform::LockMode::Shared, platform::LockWait::DontWait))
        return fail(std::string(restoring_text));
    // Wrapped at once so that the refusal below lets go of the lock as it returns. A file of the
    // call's own is moved out, after which the reference above must not be used; a kept file is
    // only pointed to and must outlive the lock.
    AgentQuestionLock lock = own ? AgentQuestionLock(std::move(*own)) : AgentQuestionLock(file);
    // A restore that a start left for later, because other processes were inside the store,
    // is not being restored: the workspace goes on being read as it is until a start applies
    // it, and that start waits for this call's lock first. What a call would store is
    // refused while any restore is pending, since the restore would erase it.
    const store::RecordedRestore restore = store::recorded_restore(data_dir);
    // Asked under the lock, so that a restore needing it exclusively cannot begin between this
    // test and the caller's work. With left_for_later a read_only call gets its lock and a
    // read_write call is refused; waiting_for_a_start refuses both.
    if (restore == store::RecordedRestore::waiting_for_a_start ||
        (access == StoreAccess::read_write && restore == store::RecordedRestore::left_for_later))
        return fail(std::string(restoring_text));
    return lock;
}

void end_agent_store_use() noexcept {
    try {
        auto data_dir = platform::app_data_dir();
        if (!data_dir)
            return;
        // Read-only access lets this go on when a restore was left for later. The lock uses an
        // open of its own, not the server's kept file, and is held until after the call below.
        auto lock = acquire_agent_question_lock(*data_dir, StoreAccess::read_only, nullptr);
        if (lock)
            store::end_store_use();
    } catch (const std::bad_alloc&) {
    }
}

Result<> ensure_agent_question_lock_file(const std::filesystem::path& data_dir) {
    auto lock = platform::FileLock::acquire(store::store_locks_folder(data_dir) / lock_file_name,
                                            platform::LockMode::Shared,
                                            platform::LockWait::DontWait,
                                            platform::LockFileOpen::CreateIfMissing);
    // Only the file matters here; a lock that someone else holds still proves it exists.
    if (!lock && lock.error().failure == platform::LockFailure::SecondName)
        return fail(lock.error().message);
    if (!lock && lock.error().failure != platform::LockFailure::NotGranted)
        return fail("Could not enable local question sharing.");
    return {};
}

Result<std::string> generate_sharing_code() {
    auto bytes = support::random_bytes(32);
    if (!bytes)
        return fail("Could not generate a sharing code.");
    // 32 bytes are 256 bits; at 6 bits a character, 42 characters carry 252 and a 43rd the last 4,
    // which is the length has_sharing_code_form asks for.
    return support::encode_base64url(*bytes);
}

std::string hash_sharing_code(std::string_view code) {
    return support::sha256_hex(code);
}

bool has_sharing_code_form(std::string_view code) {
    if (code.size() != 43)
        return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_';
    });
}

nlohmann::json shareable_question_json(const ShareableQuestion& question) {
    return {{"answerType", question.answer_type},
            {"choices", question.choices},
            {"question", question.question}};
}

Result<ShareableQuestion> load_shareable_question(store::Database& connection, std::string_view request_id) {
    constexpr std::string_view not_shareable = "Only an open information question can be shared.";
    // A request without a run passes. One whose run row is missing does not, since the left join
    // then leaves the columns of r null and the comparisons are not true.
    auto statement = connection.prepare(R"sql(
SELECT q.worker_id, q.worker_run_id, q.created_at, q.question, q.expected_answer_type,
       q.suggested_choices_json
  FROM worker_information_requests q
  LEFT JOIN worker_runs r ON r.id = q.worker_run_id
 WHERE q.id = ?1 AND q.status = 'open' AND q.dismissed = 0
   AND (q.worker_run_id IS NULL
        OR (r.worker_id = q.worker_id AND r.completed_at IS NULL
            AND r.status NOT IN ('completed', 'failed', 'cancelled'))))sql");
    if (!statement || !statement->bind_all(request_id))
        return fail(std::string(not_shareable));
    auto found = statement->step();
    if (!found || !*found)
        return fail(std::string(not_shareable));
    auto row = statement->row();
    auto worker_id = row.text(0);
    auto run_id = row.optional_text(1);
    auto created_at = row.integer(2);
    auto text = row.text(3);
    auto answer_type = row.text(4);
    auto choices_json = row.optional_text(5);
    // These test whether the columns could be read, not whether they are null: a null run or null
    // choices gets through and is handled below.
    if (!worker_id || !run_id || !created_at || !text || !answer_type || !choices_json ||
        !is_shareable_answer_type(*answer_type))
        return fail(std::string(not_shareable));
    // Trimming serves the test alone; the question keeps its outer white space, which counts
    // towards the limit in bytes and goes into the digest.
    if (support::trim_white_space(*text).empty() || text->size() > max_shared_question_bytes)
        return fail("This question cannot be shared in its current form.");

    ShareableQuestion question{*text, *answer_type, {}, {}};
    // Other types keep an empty list whatever the column holds.
    if (*answer_type == "single_choice" || *answer_type == "multiple_choice")
        question.choices = TRY(questions::read_answer_choices(choices_json->value_or("")));
    // Request, worker, run and creation time go in beside the text, so two requests with the same
    // wording get different digests. A missing run is written as null.
    nlohmann::json identity = nlohmann::json::array();
    identity.push_back(std::string(request_id));
    identity.push_back(*worker_id);
    identity.push_back(*run_id ? nlohmann::json(**run_id) : nlohmann::json());
    identity.push_back(*created_at);
    // The form is written in the order question, answer type, choices, which is not
    // the ascending order a JSON value keeps, so it is written by hand.
    std::string text_of_identity = tovik::json::to_text(identity);
    std::string form = "{\"question\":";
    tovik::json::write_string(form, question.question);
    form.append(",\"answerType\":");
    tovik::json::write_string(form, question.answer_type);
    form.append(",\"choices\":").append(tovik::json::to_text(nlohmann::json(question.choices))).append("}");
    // Drops the closing bracket so that the form becomes the fifth element: ["q","w",null,5] turns
    // into ["q","w",null,5,{"question":..}]. Key order and spacing are part of the hashed bytes,
    // so changing them changes the digest.
    text_of_identity.pop_back();
    text_of_identity.append(",").append(form).append("]");
    question.question_digest = support::sha256_hex(text_of_identity);
    return question;
}

// A link ends at its exact time: with now_ms 1000, an expires_at of 1000 is deleted and 1001
// stays. A delivery protects an expired link only while its grant has a suggestion.
Result<> delete_expired_question_links(store::Database& connection, std::int64_t now_ms) {
    auto statement = TRY(connection.prepare(R"sql(
DELETE FROM agent_question_links
 WHERE expires_at <= ?1
   AND NOT EXISTS (SELECT 1 FROM agent_question_deliveries d
                     JOIN agent_question_grants g ON g.token_hash = d.grant_hash
                    WHERE d.link_hash = agent_question_links.token_hash AND g.suggestion_json IS NOT NULL))sql"));
    TRY(statement.bind_all(now_ms));
    return statement.run();
}

// The attempt must equal the step's current count: a request asked on attempt 1 gives nothing once
// the step is on attempt 2. Unlike in load_shareable_question, a request without a run never
// matches.
Result<std::optional<std::string>> workflow_question_plan_version(store::Database& connection,
                                                                  std::string_view request_id) {
    auto statement = TRY(connection.prepare(R"sql(
SELECT r.plan_version_id
  FROM worker_information_requests q
  JOIN workflow_question_attempts a ON a.request_id = q.id
  JOIN worker_step_runs s ON s.id = a.step_run_id AND s.attempt_count = a.attempt
                         AND s.worker_run_id = q.worker_run_id
  JOIN worker_runs r ON r.id = q.worker_run_id AND r.worker_id = q.worker_id
 WHERE q.id = ?1 AND q.status = 'open' AND q.dismissed = 0
   AND s.step_type_snapshot = 'ask_question' AND s.status = 'waiting'
   AND r.execution_mode = 'live' AND r.status = 'paused' AND r.plan_version_id IS NOT NULL
 LIMIT 1)sql"));
    TRY(statement.bind_all(request_id));
    // No matching row is a success with an empty value, while a failed query is a failure.
    if (!TRY(statement.step()))
        return std::optional<std::string>();
    return std::optional<std::string>(TRY(statement.row().text(0)));
}

}  // namespace tovik::agents
