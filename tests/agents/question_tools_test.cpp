// The agent's question tools against a real, upgraded store in a temporary data
// directory: reading and suggesting through a single-question code, recurring links,
// the lock file and a pending restore, and the check of a suggested answer.

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/commands.h"
#include "agents/mcp_server.h"
#include "agents/mcp_tools.h"
#include "agents/question_read_connection.h"
#include "agents/question_sharing.h"
#include "agents/recurring_links.h"
#include "agents/shared_questions.h"
#include "data_safety/backup_creation.h"
#include "data_safety/backup_format.h"
#include "data_safety/pending_restore.h"
#include "data_safety/restore_request.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "json/writer.h"
#include "platform/clock.h"
#include "platform/held_files.h"
#include "platform/pipe_lines.h"
#include "records/runs/information_request.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/stopped_holder.h"
#include "store/foreign_store_lock.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::agents {
namespace {

using nlohmann::json;

// 43 characters is the length a sharing code must have; the tests below show 42 and 44 being
// refused.
const std::string shared_code(43, 'S');
// Also 43 characters long, and ends with an underscore, which a code may contain while a plus sign
// is refused. It differs from shared_code so that a link and a grant can stand in the same store
// under different hashes.
const std::string recurring_code = std::string(42, 'R') + "_";

// Members are initialised in the order they are declared, and each one here needs those before it:
// the environment and the data directory need the temporary folder, and the store needs the data
// directory. They are destroyed in reverse, so the database closes first. Moving db up would open
// it through a path not yet built.
class QuestionToolsTest : public ::testing::Test {
protected:
    testing::TempFolder home;
    // call_question_tool is given no directory, so the tools find the store through this
    // environment variable. The folder name below it has to be the one they look for.
    testing::ScopedEnvironment xdg{"XDG_DATA_HOME", home.path().string()};
    std::filesystem::path data_dir = home / "app.tovik.desktop";
    // This connection stays open for the whole test beside those the tools open, as the program's
    // own would, so tests can change rows between tool calls.
    store::Database db = create_store();

    store::Database create_store() {
        std::filesystem::create_directories(data_dir);
        store::Database connection = tovik::testing::create_current_database(data_dir / "tovik.sqlite");
        // q1 leaves its answer type to the column's default, short_text, and q2 offers three
        // choices. Both belong to a run with status running; once a question's run is completed it
        // can no longer be shared. Rows added later by the tests rely on the worker w1 and the run
        // r1.
        MUST(connection.execute_batch(R"sql(
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Jobs', 'Finds jobs', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at)
VALUES ('r1', 'w1', 'running', 1, 'manual', 1);
INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, created_at)
VALUES ('q1', 'w1', 'r1', 'Which city?', 100);
INSERT INTO worker_information_requests
       (id, worker_id, worker_run_id, question, created_at, expected_answer_type, suggested_choices_json)
VALUES ('q2', 'w1', 'r1', 'Pick colours', 200, 'multiple_choice', '["Red","Blue","Green"]');
)sql"));
        return connection;
    }

    // Runs one or more statements on the test's own connection and fails the test on an error, so
    // a mistyped statement can't pass as a tool's behaviour.
    void sql(std::string_view text) { MUST(db.execute_batch(text)); }

    // Makes the lock file that the tools require. Without it they answer that the code is
    // unavailable, whatever the store holds.
    void enable_sharing() { MUST(ensure_agent_question_lock_file(data_dir)); }

    // Writes the row a share would leave, without going through the command, so a test can choose
    // the code and even an expiry in the past. The row holds the code's hash and the question's
    // digest as it is now, so a later change to the question retires the grant. The question must
    // be open, or loading it fails.
    void grant(const std::string& request_id, const std::string& code, std::int64_t expires_at) {
        auto question = MUST(load_shareable_question(db, request_id));
        auto insert = MUST(db.prepare("INSERT INTO agent_question_grants(request_id,token_hash,question_digest,"
                                      "expires_at) VALUES(?1,?2,?3,?4)"));
        MUST(insert.bind_all(request_id, hash_sharing_code(code), question.question_digest, expires_at));
        MUST(insert.run());
    }

    // Builds a recurring link from the question's own row, so its worker, stage, text, type and
    // choices match later questions of the same form. The boundary is the highest rowid at this
    // moment: 2 when only q1 and q2 exist. The link takes the question's creation time as its own,
    // which is 100 for q1.
    void link(const std::string& request_id, const std::string& code, std::int64_t expires_at) {
        auto insert = MUST(db.prepare(R"sql(
INSERT INTO agent_question_links(token_hash, worker_id, first_request, stage, fact, contract, blocks, prompt,
                                 kind, choices, boundary_rowid, created_at, expires_at)
SELECT ?1, worker_id, id, stage_id, missing_fact_id, action_contract_id, blocks_worker, question,
       expected_answer_type, suggested_choices_json, (SELECT max(rowid) FROM worker_information_requests),
       created_at, ?2
  FROM worker_information_requests WHERE id = ?3)sql"));
        MUST(insert.bind_all(hash_sharing_code(code), expires_at, request_id));
        MUST(insert.run());
    }

    // Turns a result into one text: the JSON on success, or "error: " and the message. Tests can
    // then compare both outcomes in the same way. It hands over no kept connection, so tests about
    // reuse have their own lambdas.
    static std::string call(const char* tool, json arguments) {
        auto result = call_question_tool(tool, arguments);
        return result ? tovik::json::to_text(*result) : "error: " + result.error();
    }
};

// One hour from now in milliseconds, the unit of the expiry columns, so a grant or link made with
// it stays valid throughout a test.
std::int64_t later() {
    return platform::system_time_ms() + 3'600'000;
}

// The steps build on one another: a missing lock file, an unknown code, a granted one, a refused
// suggestion, a saved one and finally a changed question. The first two give the same text, so an
// agent can't tell from it why a code does not work.
TEST_F(QuestionToolsTest, ASharedCodeReadsTheQuestionAndSavesOneSuggestion) {
    const std::string unavailable = "error: " + std::string(code_unavailable_text);
    EXPECT_EQ(call("read_shared_question", {{"code", shared_code}}), unavailable) << "no lock file yet";
    enable_sharing();
    EXPECT_EQ(call("read_shared_question", {{"code", shared_code}}), unavailable) << "never issued";
    grant("q2", shared_code, later());
    EXPECT_EQ(call("read_shared_question", {{"code", shared_code}}),
              R"({"answerType":"multiple_choice","choices":["Red","Blue","Green"],"question":"Pick colours",)"
              R"("suggestionReceived":false})");
    json answer = {{"code", shared_code}, {"answer", {"Blue", "Red"}}};
    // Naming one choice twice is refused although it is a real choice. The refusal saves nothing,
    // which the next call shows: a different answer is then accepted as the first suggestion.
    EXPECT_EQ(call("suggest_question_answer", {{"code", shared_code}, {"answer", {"Blue", "Blue"}}}),
              "error: The suggestion must match the answer type and the choices on this question.");
    // Sending the same answer again succeeds, so an agent that lost the first reply can repeat the
    // call. A different answer is refused below, since one suggestion is kept for a grant.
    EXPECT_EQ(call("suggest_question_answer", answer), R"({"status":"awaiting_user_review"})");
    EXPECT_EQ(call("suggest_question_answer", answer), R"({"status":"awaiting_user_review"})") << "same again";
    EXPECT_EQ(call("suggest_question_answer", {{"code", shared_code}, {"answer", {"Green"}}}),
              "error: This question already has a different suggestion.");
    // Reading stays possible after the suggestion. The reply says that one has arrived but not
    // what it was.
    EXPECT_TRUE(call("read_shared_question", {{"code", shared_code}}).ends_with(R"("suggestionReceived":true})"));

    // The grant still holds the digest of the earlier text. The digest of the changed question no
    // longer equals it, so the code stops working without the grant being touched.
    sql("UPDATE worker_information_requests SET question = 'Pick colors' WHERE id = 'q2'");
    EXPECT_EQ(call("read_shared_question", {{"code", shared_code}}), unavailable) << "a changed question retires";
}

// The grants for q1 and q2 exist before the calls, so a refusal comes from the argument, lock or
// expiry under test and not from an empty store.
TEST_F(QuestionToolsTest, ArgumentsCodesLocksAndRestoresAreCheckedBeforeTheStore) {
    enable_sharing();
    grant("q1", shared_code, later());
    const std::string supply = "error: Supply the arguments shown for this tool.";
    const std::string unavailable = "error: " + std::string(code_unavailable_text);
    const std::string restoring = "error: " + std::string(restoring_text);
    struct Case {
        const char* name;
        const char* tool;
        json arguments;
        std::string expected;
    };
    // Missing, extra or wrongly typed members get the sentence about arguments, while a text of
    // the wrong form gets the same reply as an unknown code. An answer of null counts as supplied,
    // so it passes the argument check and is refused by its type.
    const std::vector<Case> cases = {
        {"no arguments", "read_shared_question", nullptr, supply},
        {"extra member", "read_shared_question", {{"code", shared_code}, {"more", 1}}, supply},
        {"suggest without answer", "suggest_question_answer", {{"code", shared_code}}, supply},
        {"code not text", "next_matching_question", {{"code", 5}}, supply},
        {"42 characters", "read_shared_question", {{"code", std::string(42, 'S')}}, unavailable},
        {"44 characters", "read_shared_question", {{"code", std::string(44, 'S')}}, unavailable},
        {"plus sign", "read_shared_question", {{"code", std::string(42, 'S') + "+"}}, unavailable},
        {"null answer reaches the type check", "suggest_question_answer", {{"code", shared_code}, {"answer", nullptr}},
         "error: Enter a valid short text"},
        {"expired", "read_shared_question", {{"code", std::string(43, 'E')}}, unavailable},
    };
    // Expires 5 ms after the start of 1970. The code has the right form and a matching grant, so
    // expiry is the one reason left for the last row's refusal.
    grant("q2", std::string(43, 'E'), 5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.tool, c.arguments), c.expected);
    }

    {
        // Takes the lock as a restore does: exclusively and without waiting. The tool is called
        // from this same process and still finds the file locked. The block's end releases it, so
        // the next check rests on the pending file alone.
        auto restore = platform::FileLock::acquire(data_dir / ".agent-questions.lock", platform::LockMode::Exclusive,
                                                   platform::LockWait::DontWait);
        ASSERT_TRUE(restore.has_value());
        EXPECT_EQ(call("read_shared_question", {{"code", shared_code}}), restoring);
    }
    // The temporary stream closes at the end of the statement, so the file is in place before the
    // next call. An empty object is enough to make the tools refuse.
    std::ofstream(data_dir / "pending-restore.json") << "{}";
    EXPECT_EQ(call("read_shared_question", {{"code", shared_code}}), restoring);
    // No link was made for this code, yet the answer speaks of the restore, so the pending restore
    // is noticed before the code is looked up.
    EXPECT_EQ(call("next_matching_question", {{"code", recurring_code}}), restoring);
}

// Follows one link through its life: the same question until a suggestion is saved, then the next
// occurrence, then waiting, then expired.
TEST_F(QuestionToolsTest, ARecurringLinkHandsOutOneOccurrenceUntilItHasASuggestion) {
    enable_sharing();
    link("q1", recurring_code, later());
    // Both rows repeat q1's text and are inserted after the link, so their rowids lie past its
    // boundary. Their creation times tell them apart: q0's 50 is before the link's 100, q3's is
    // far after it.
    sql(R"sql(
INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, created_at)
VALUES ('q0', 'w1', 'r1', 'Which city?', 50);
INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, created_at)
VALUES ('q3', 'w1', 'r1', 'Which city?', 9999999999999);
)sql");
    auto first = MUST(call_question_tool("next_matching_question", {{"code", recurring_code}}));
    EXPECT_EQ(first["status"], "question");
    EXPECT_EQ(first["question"], "Which city?");
    // The code handed out is derived from the link's code and the question's digest. The test can
    // therefore compute the expected code for an occurrence, and asking again gives the same one.
    auto digest = MUST(load_shareable_question(db, "q1")).question_digest;
    EXPECT_EQ(first["code"], derive_question_code(recurring_code, digest)) << "the link's own question first";
    // Compares the whole reply, expiry and code included: until a suggestion is saved, asking
    // again must not move on or issue something new.
    EXPECT_EQ(MUST(call_question_tool("next_matching_question", {{"code", recurring_code}})), first);

    // The derived code works with the tool for single questions. This saving is what lets the link
    // go on to its next occurrence.
    EXPECT_EQ(call("suggest_question_answer", {{"code", first["code"]}, {"answer", "Oslo"}}),
              R"({"status":"awaiting_user_review"})");
    auto second = MUST(call_question_tool("next_matching_question", {{"code", recurring_code}}));
    EXPECT_EQ(second["code"], derive_question_code(recurring_code, MUST(load_shareable_question(db, "q3")).question_digest))
        << "q0 was asked before the link and is never offered";

    // With q1 suggested, q3 answered and q0 out of scope, nothing is left to hand out. The link
    // itself is still valid, so the reply is waiting with the same expiry as before and not an
    // error.
    sql("UPDATE worker_information_requests SET status = 'answered' WHERE id = 'q3'");
    EXPECT_EQ(call("next_matching_question", {{"code", recurring_code}}),
              R"({"expiresAt":)" + std::to_string(first["expiresAt"].get<std::int64_t>()) + R"(,"status":"waiting"})");
    // Moves the expiry into the past. An expired link is reported as an error, where a link with
    // no open question reports waiting.
    sql("UPDATE agent_question_links SET expires_at = 1");
    EXPECT_EQ(call("next_matching_question", {{"code", recurring_code}}),
              "error: This recurring question link has expired or was disconnected.");
}

TEST_F(QuestionToolsTest, AKeptReadConnectionSeesOtherWritersAndARestoredFile) {
    enable_sharing();
    grant("q1", shared_code, later());
    // Handed to each call by pointer so that the connection outlives the call. The test must find
    // that keeping it neither blocks writers nor shows old data.
    QuestionReadConnection reads;
    auto read = [&] {
        auto result = call_question_tool("read_shared_question", {{"code", shared_code}}, &reads);
        return result ? tovik::json::to_text(*result) : "error: " + result.error();
    };
    EXPECT_TRUE(read().ends_with(R"("suggestionReceived":false})"));

    // With no wait set, BEGIN EXCLUSIVE fails at once if another connection holds a conflicting
    // lock, and MUST then fails the test. A longer timeout could hide a lock that is released
    // late.
    MUST(db.execute("PRAGMA busy_timeout = 0"));
    MUST(db.execute("BEGIN EXCLUSIVE"));
    MUST(db.execute("UPDATE agent_question_grants SET suggestion_json = '\"Oslo\"'"));
    MUST(db.execute("COMMIT"));
    EXPECT_TRUE(read().ends_with(R"("suggestionReceived":true})")) << "no lock was held between calls";

    // A restore renames another file into the store's place: the next read opens that one.
    auto replacement = home / "replacement.sqlite";
    // Writes a consistent copy of the store, grant included, into a new file while the original
    // stays open.
    MUST(db.execute(("VACUUM INTO '" + replacement.string() + "'").c_str()));
    {
        auto other = testing::create_database(replacement);
        // Clears the suggestion in the copy so that the two files differ: true would now mean the
        // replaced file was read, false the restored one. The block closes this connection before
        // the file is renamed.
        MUST(other.execute("UPDATE agent_question_grants SET suggestion_json = NULL"));
    }
    // After the rename, connections opened earlier still refer to the old file, which has lost its
    // name. The kept one must notice this and open the path again.
    std::filesystem::rename(replacement, data_dir / "tovik.sqlite");
    EXPECT_TRUE(read().ends_with(R"("suggestionReceived":false})")) << "the restored file, not the replaced one";

    std::filesystem::remove(data_dir / "tovik.sqlite");
    EXPECT_EQ(read(), "error: " + std::string(code_unavailable_text)) << "a missing store is never created";
    // SQLite can create an empty database when it opens a missing path. The tool's refusal alone
    // would not show that, so the folder is looked at too.
    EXPECT_FALSE(std::filesystem::exists(data_dir / "tovik.sqlite"));
}

// The server's connections are set as every connection of the program is (every commit
// synced before the agent is told, the log's size limit, foreign keys), with a wait of
// their own; a save beside a process of the program that was stopped while it held the
// store then waits only that wait, the writers' turn included, and the agent is told to
// retry.
TEST_F(QuestionToolsTest, TheServersConnectionsAreSetAsTheProgramsAndASaveWaitsOnlyTheirOwnTimeout) {
    // Both ways of opening the store are checked, since a setting missing from one of them would
    // go unnoticed in tests that use the other.
    for (StoreAccess access : {StoreAccess::read_only, StoreAccess::read_write}) {
        SCOPED_TRACE(access == StoreAccess::read_only ? "read only" : "read write");
        auto connection = MUST(open_question_store(data_dir, access));
        auto setting = [&](const char* pragma) { return MUST(store::query_integer(connection, pragma)); };
        // 2 is SQLite's FULL, which syncs the write-ahead log at each commit.
        EXPECT_EQ(setting("PRAGMA synchronous"), 2);
        EXPECT_EQ(setting("PRAGMA journal_size_limit"), store::k_write_ahead_log_limit_bytes);
        EXPECT_EQ(setting("PRAGMA foreign_keys"), 1);
        // In milliseconds: the two-second wait that the time limit at the end of this test builds
        // on.
        EXPECT_EQ(setting("PRAGMA busy_timeout"), 2000);
    }

    enable_sharing();
    // The grant is written before the holder starts. This connection would otherwise have to wait
    // for the stopped process as well.
    grant("q1", shared_code, later());
    testing::StoppedHolder holder(data_dir / "tovik.sqlite");
    // If the holder had not got the store, the save would simply succeed and the failure would
    // point at the wrong thing.
    ASSERT_TRUE(holder.holds());
    // A steady clock, so that a change of the system's time can't distort the measured wait.
    const auto started = std::chrono::steady_clock::now();
    // The suggestion is valid and its grant is live, so the store being held is the only thing in
    // its way.
    EXPECT_EQ(call("suggest_question_answer", {{"code", shared_code}, {"answer", "Oslo"}}),
              "error: " + std::string(busy_text));
    // Generous against a loaded machine: the turn's patience alone used to add 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3500));
}

// The server keeps the lock file open from call to call and locks it only during a call:
// a restore can take it between two calls and then refuses the next one, and a lock file
// made again under its name is the one the next call locks.
TEST_F(QuestionToolsTest, AKeptLockFileIsLockedOnlyDuringACallAndFollowsItsName) {
    enable_sharing();
    grant("q1", shared_code, later());
    // Keeps the lock file open from call to call as well as the connection, which makes it
    // possible to follow a file whose name has moved on.
    QuestionReadConnection kept;
    auto read = [&] {
        auto result = call_question_tool("read_shared_question", {{"code", shared_code}}, &kept);
        return result ? tovik::json::to_text(*result) : "error: " + result.error();
    };
    // Tries the exclusive lock without waiting, as a restore would. The result is empty if a tool
    // call has left its own lock behind.
    auto restore_holds_lock = [&] {
        return platform::FileLock::acquire(data_dir / ".agent-questions.lock", platform::LockMode::Exclusive,
                                           platform::LockWait::DontWait);
    };
    const std::string restoring = "error: " + std::string(restoring_text);
    EXPECT_TRUE(read().ends_with(R"("suggestionReceived":false})"));
    // Confirms that the file really is still open after the call. Without this, the free lock
    // below would prove nothing about keeping it.
    ASSERT_TRUE(kept.lock_file().file.has_value());
    {
        auto restore = restore_holds_lock();
        ASSERT_TRUE(restore.has_value()) << "no lock is held between calls";
        EXPECT_EQ(read(), restoring);
    }
    // The refused call leaves the kept objects usable: once the lock is free, the same ones read
    // again.
    EXPECT_TRUE(read().ends_with(R"("suggestionReceived":false})"));

    // Removing and making the file again gives the name to a new file while the kept descriptor
    // still refers to the old one. A call that locked the old file would not meet the restore's
    // lock, and would answer during the restore.
    std::filesystem::remove(data_dir / ".agent-questions.lock");
    MUST(ensure_agent_question_lock_file(data_dir));
    {
        auto restore = restore_holds_lock();
        ASSERT_TRUE(restore.has_value());
        EXPECT_EQ(read(), restoring) << "the file now under the name is the one locked";
    }
    // The kept descriptor is still open but the name is gone. The name decides, so the call is
    // refused as if sharing had not been set up.
    std::filesystem::remove(data_dir / ".agent-questions.lock");
    EXPECT_EQ(read(), "error: " + std::string(code_unavailable_text)) << "no lock file, no call";
}

// The tools that save keep a read-write connection from one call to the next as reads
// keep theirs: each saving is committed before its answer, so between calls the store is
// free for any writer, and after a restore the file written is the one now in place.
TEST_F(QuestionToolsTest, TheSavingToolsKeepTheirConnectionAndWriteTheFileInPlace) {
    enable_sharing();
    // The two saving tools work on different questions here, q2 through a grant and q1 through a
    // link, so neither gets in the other's way in the store.
    grant("q2", shared_code, later());
    link("q1", recurring_code, later());
    QuestionReadConnection kept;
    auto suggest = [&](json answer) {
        auto result = call_question_tool("suggest_question_answer", {{"code", shared_code}, {"answer", answer}}, &kept);
        return result ? tovik::json::to_text(*result) : "error: " + result.error();
    };
    // Reads q2's stored suggestion through the connection it is given, which lets the end of the
    // test look into the replaced file and the restored one separately. An SQL NULL is answered as
    // "null".
    auto saved = [](store::Database& connection) {
        auto statement = MUST(connection.prepare("SELECT suggestion_json FROM agent_question_grants WHERE request_id='q2'"));
        EXPECT_TRUE(MUST(statement.step()));
        return MUST(statement.row().optional_text(0)).value_or("null");
    };
    // The braces make a list with one choice, the form a multiple-choice answer needs even for a
    // single pick.
    EXPECT_EQ(suggest({"Blue"}), R"({"status":"awaiting_user_review"})");
    EXPECT_TRUE(kept.holds_connection()) << "the connection of the saving is kept";
    EXPECT_EQ(MUST(call_question_tool("next_matching_question", {{"code", recurring_code}}, &kept))["status"],
              "question");

    // As with the reads, a zero wait makes a transaction left open by the kept read-write
    // connection fail here at once.
    MUST(db.execute("PRAGMA busy_timeout = 0"));
    MUST(db.execute("BEGIN EXCLUSIVE"));
    EXPECT_EQ(saved(db), R"(["Blue"])");
    EXPECT_EQ(MUST(db.prepare("SELECT count(*) FROM agent_question_deliveries")).step(), true);
    MUST(db.execute("COMMIT"));

    // A restore renames another file into the store's place, without the suggestion.
    auto replacement = home / "replacement.sqlite";
    MUST(db.execute(("VACUUM INTO '" + replacement.string() + "'").c_str()));
    {
        auto other = testing::create_database(replacement);
        MUST(other.execute("UPDATE agent_question_grants SET suggestion_json = NULL"));
    }
    std::filesystem::rename(replacement, data_dir / "tovik.sqlite");
    EXPECT_EQ(suggest({"Red"}), R"({"status":"awaiting_user_review"})") << "the replaced file had another suggestion";
    // A new connection opens the file now under the name, while db still refers to the one renamed
    // over. Comparing both shows which file received the second suggestion.
    auto restored = testing::create_database(data_dir / "tovik.sqlite");
    EXPECT_EQ(saved(restored), R"(["Red"])");
    EXPECT_EQ(saved(db), R"(["Blue"])") << "the set-aside file is left as it was";
}

// The agent server runs in a thread of this process, fed through a pipe, as an agent
// keeps it running between calls; meanwhile a restore sets the store aside.
TEST_F(QuestionToolsTest, AQuietServerKeepsNoHandleOnTheStoreARestoreSetAside) {
    enable_sharing();
    grant("q1", shared_code, later());
    // The test's own connection goes, so only the server could hold the store.
    db = testing::create_database(home / "unrelated.sqlite");
    // One pipe for each direction. The server reads from to_server[0] and writes to
    // from_server[1]; the test uses the other two ends.
    int to_server[2];
    int from_server[2];
    ASSERT_EQ(::pipe(to_server), 0);
    ASSERT_EQ(::pipe(from_server), 0);
    // Written by the server's thread and read here only after the join, so it needs no lock.
    Result<> served;
    std::thread server([&] { served = run_mcp_server(to_server[0], from_server[1]); });
    // The server treats the input as lines, so a message without its feed would leave it waiting
    // and the next reply() blocked.
    auto send = [&](const std::string& line) {
        std::string text = line + "\n";
        EXPECT_EQ(::write(to_server[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    // Blocks until the server has written a whole line, so it must be called once for each request
    // that is answered and not at all for notifications.
    auto reply = [&] { return testing::read_line(from_server[0]); };
    const std::string read_call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":)"
                                  R"("read_shared_question","arguments":{"code":")" + shared_code + R"("}}})";
    send(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
         R"("capabilities":{},"clientInfo":{"name":"test","version":"1"}}})");
    send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    // Takes the initialize reply off the pipe; the notice has none. Left there, it would be
    // returned in place of the answer to the read below.
    reply();
    send(read_call);
    // Shows that the server has opened the store and has a connection to keep, which the rest of
    // the test depends on.
    EXPECT_NE(reply().find("Which city?"), std::string::npos);

    // A restore goes in steps: a backup under a new identity, a request naming it, and then the
    // swap that the request is applied in.
    std::string backup = MUST(data_safety::new_backup_identity());
    MUST(data_safety::create_local_backup(data_dir, backup));
    MUST(data_safety::request_local_restore(data_dir, backup));
    // Read before the restore is applied, because this name is needed afterwards to find the
    // folder with the store that was set aside.
    std::string operation = json::parse(std::ifstream(data_dir / "pending-restore.json"))["operation"];
    MUST(data_safety::apply_pending_restore());
    const std::filesystem::path rollback = data_dir / ("restore-rollback-" + operation);
    // Without this check a wrong folder name would show no open files below, and the test would
    // pass without having looked at the old store.
    ASSERT_TRUE(std::filesystem::exists(rollback / "tovik.sqlite"));

    // The server, waiting for its next message, lets go of the set-aside store.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The server lets go in its own time while no message arrives, so the test asks again every 50
    // ms. Thirty seconds is the most it waits before failing; a quick release ends the loop early.
    while (!tovik::testing::files_held_open_under(rollback).empty() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Asks once more and compares the list, so that a failure prints the paths still held open.
    EXPECT_EQ(tovik::testing::files_held_open_under(rollback), std::vector<std::string>());

    send(read_call);
    // The restored store answers: settling it cancelled the question's unfinished run.
    std::string after = reply();
    EXPECT_NE(after.find(code_unavailable_text), std::string::npos) << after;
    ::close(to_server[1]);
    // Closing the write end above gives the server its end of input. Joining before that would
    // wait forever, as the server would still be waiting for a line.
    server.join();
    EXPECT_TRUE(served) << served.error();
    ::close(to_server[0]);
    ::close(from_server[0]);
    ::close(from_server[1]);
}

TEST_F(QuestionToolsTest, TheDigestFollowsTheOccurrenceAndItsForm) {
    // Loads the question anew on each call, so the digest reflects the row as the latest statement
    // left it.
    auto digest = [&] { return MUST(load_shareable_question(db, "q1")).question_digest; };
    std::string before = digest();
    EXPECT_EQ(before.size(), 64u);
    // The question keeps its id and text and only moves to another run. The digest must still
    // change, so that a code for one occurrence can't serve for another.
    sql("INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at) "
        "VALUES ('r2', 'w1', 'running', 1, 'manual', 1);"
        "UPDATE worker_information_requests SET worker_run_id = 'r2' WHERE id = 'q1'");
    EXPECT_NE(digest(), before);
    // The question itself is untouched here; completing its run is enough to close it for sharing.
    sql("UPDATE worker_runs SET status = 'completed' WHERE id = 'r2'");
    EXPECT_EQ(load_shareable_question(db, "q1").error(), "Only an open information question can be shared.");
    // Without a run the question counts as open again, so the refusal changes to the one about its
    // form, which the text of 8,193 characters causes.
    sql(("UPDATE worker_information_requests SET worker_run_id = NULL, question = '" + std::string(8193, 'x') +
         "' WHERE id = 'q1'")
            .c_str());
    EXPECT_EQ(load_shareable_question(db, "q1").error(), "This question cannot be shared in its current form.");
}

// Calls the check directly, without a store: the questions are built by hand with an empty digest.
TEST(AgentSuggestion, AnswersMustFitTheTypeAndTheChoices) {
    ShareableQuestion choices{"Pick", "multiple_choice", {"Red", "Blue"}, ""};
    ShareableQuestion single{"Pick", "single_choice", {"Red", "Blue"}, ""};
    ShareableQuestion price{"Cost", "price", {}, ""};
    ShareableQuestion text{"Say", "short_text", {}, ""};
    ShareableQuestion date{"When", "date", {}, ""};
    const std::string mismatch = "The suggestion must match the answer type and the choices on this question.";
    struct Case {
        const char* name;
        // Held by reference, so the questions above must outlive the table. An accepted answer is
        // written as an empty expected text.
        const ShareableQuestion& question;
        json answer;
        std::string expected;  // empty: accepted
    };
    // The limit applies to the answer as JSON text: 16,382 letters and two quotes make 16,384
    // bytes, which is 16 KiB. One more letter is refused.
    std::string at_limit(16382, 'a');
    // The order of choices is free, but repeats, an empty list and another case are not. A value
    // of the wrong JSON type, such as a price given as text, gets the general mismatch, while one
    // of the right type but out of range gets its type's own sentence. 2024 is a leap year and
    // 2023 is not, which decides the two dates.
    const std::vector<Case> cases = {
        {"two choices", choices, {"Blue", "Red"}, ""},
        {"repeated choice", choices, {"Red", "Red"}, mismatch},
        {"empty list", choices, json::array(), mismatch},
        {"longer than the choices", choices, {"Red", "Blue", "Red"}, mismatch},
        {"choice in other case", single, "red", mismatch},
        {"price as text", price, "12", mismatch},
        {"negative price", price, -1, "Enter a valid price"},
        {"price", price, 12.5, ""},
        {"null text", text, nullptr, "Enter a valid short text"},
        {"16384 bytes", text, at_limit, ""},
        {"16385 bytes", text, at_limit + "a", "Use an answer of 16 KiB or less."},
        {"real date", date, "2024-02-29", ""},
        {"impossible date", date, "2023-02-29", "Enter a valid date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto checked = check_agent_suggestion(c.answer, c.question);
        EXPECT_EQ(checked ? std::string() : checked.error(), c.expected);
    }
}

}  // namespace
}  // namespace tovik::agents

namespace tovik::agents {
namespace {

// Adds the program's command table to the store fixture, so the same rows can be reached as the
// user interface does through commands and as the agent does through tools.
class QuestionUpdatesTest : public QuestionToolsTest {
protected:
    ipc::CommandTable table;
    // Runs after the store exists and before each test body; a dispatch would find no command in
    // an empty table.
    void SetUp() override { register_commands(table); }

    // The label names the window the call comes from, so a test can also pose as one without
    // access. The answer is waited for because it arrives through a separate object and not as the
    // return value. It reads "ok:" or "error:" followed by the content.
    std::string call_updates(std::string label = "workspace-shell") {
        auto test_call = ipc::testing::make_call(std::move(label), ipc::testing::workspace_url, "list_question_updates", "{}");
        // A successful dispatch means that the command was found. It can still answer with an
        // error, as the call from another window does.
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        test_call.answer->wait();
        return test_call.answer->describe();
    }
};

// q2 comes first by its resolution time of 300, against q1's creation time of 100. The grant's
// expiry of 5 is long past, yet its suggestion is still shown to the user.
TEST_F(QuestionUpdatesTest, UpdatesListNewestFirstWithWaitingSuggestions) {
    grant("q1", shared_code, 5);
    sql("UPDATE agent_question_grants SET suggestion_json = '\"Oslo\"'");
    sql("UPDATE worker_information_requests SET status = 'answered', resolved_at = 300 WHERE id = 'q2'");
    EXPECT_EQ(call_updates(),
              R"(ok:[{"id":"q2","workerId":"w1","workerName":"Jobs","blocksWorker":true,"question":"Pick colours",)"
              R"("status":"answered","updatedAt":300,"suggestionReady":false,"draftId":null},)"
              R"({"id":"q1","workerId":"w1","workerName":"Jobs","blocksWorker":true,"question":"Which city?",)"
              R"("status":"open","updatedAt":100,"suggestionReady":true,"draftId":null}])")
        << "an expired grant's suggestion still counts";
    // The window is refused although the page address is the same, so the label alone is enough to
    // turn a call away.
    EXPECT_EQ(call_updates("elsewhere"), "error:This action is available only from the local Tovik workspace.");
    // With the store gone, the user gets one plain sentence and no database error text.
    std::filesystem::remove(data_dir / "tovik.sqlite");
    EXPECT_EQ(call_updates(), "error:The task questions could not be loaded.");
}

// Home lists the questions while tool calls and the agent server write: a commit of
// another process holds the store for a moment, and the list waits for it as every other
// read does instead of failing with the store's busy text.
TEST_F(QuestionUpdatesTest, TheListWaitsForAnotherProcessesCommit) {
    // Another process keeps the store for 600 ms, which the list's own wait must outlast.
    testing::LockHolder holder(data_dir / "tovik.sqlite", home.path(), std::chrono::milliseconds(600),
                               testing::LockKind::exclusive);
    // Taking the lock needs a moment in the other process, so the test polls until that has
    // succeeded or failed, for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holder.settled() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Without the lock in place, the list would succeed at once and the test would say nothing
    // about waiting.
    ASSERT_TRUE(holder.holds()) << "sqlite3 did not take the store exclusively";
    const std::string answer = call_updates();
    // Both questions are open here, so creation times decide the order: q2's 200 before q1's 100.
    EXPECT_TRUE(answer.starts_with("ok:[{\"id\":\"q2\"")) << answer;
}

}  // namespace
}  // namespace tovik::agents

namespace tovik::agents {
namespace {

class ManageSharedQuestionTest : public QuestionUpdatesTest {
protected:
    // Wraps the input as the command expects it and answers parsed JSON on success. An error comes
    // back as a JSON string with its "error:" prefix, so a test can compare either outcome with
    // ==.
    json manage(json input) {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, "manage_agent_question",
                                                 json{{"input", std::move(input)}}.dump().c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        test_call.answer->wait();
        std::string answer = test_call.answer->describe();
        if (answer.starts_with("ok:"))
            return json::parse(answer.substr(3));
        return answer;
    }

    // The expectations a page sends back from the reply it shows.
    static json acting_on(const json& seen, const char* action) {
        // Repeats what the given reply showed, so the command can refuse an action based on an
        // outdated view. `seen` must be a successful reply with these members, because a constant
        // json object does not tolerate a missing key. The request is q1 in each case.
        return {{"requestId", "q1"},
                {"action", action},
                {"expectedRevision", seen["revision"]},
                {"expectedLinkRevision", seen["linkRevision"]},
                {"expectedSuggestionReceived", !seen["suggestion"].is_null()},
                {"questionDigest", seen["questionDigest"]}};
    }
};

// Each action starts from some earlier reply, and which one decides the outcome: actions on an
// outdated reply are refused with the stale text, those on the latest go through.
TEST_F(ManageSharedQuestionTest, SharingHandsTheAgentACodeThatTheNextShareOrARevokeEnds) {
    const std::string stale = "error:The question or its sharing settings changed. Refresh before trying again.";
    const std::string unavailable = "error: " + std::string(code_unavailable_text);
    json status = manage({{"requestId", "q1"}, {"action", "status"}});
    // Compares the whole object, so an added or missing member fails. With neither a grant nor a
    // link yet, both revisions and both expiries are null.
    EXPECT_EQ(status, (json{{"canAuthorizeAgentAnswer", false},
                            {"expiresAt", nullptr},
                            {"linkExpiresAt", nullptr},
                            {"linkRevision", nullptr},
                            {"question", {{"answerType", "short_text"}, {"choices", json::array()}, {"question", "Which city?"}}},
                            {"questionDigest", MUST(load_shareable_question(db, "q1")).question_digest},
                            {"revision", nullptr},
                            {"suggestion", nullptr}}));
    // Leaving the digest out is treated like sending a wrong one, so a page can't skip the
    // comparison.
    json no_digest = acting_on(status, "share");
    no_digest.erase("questionDigest");
    EXPECT_EQ(manage(no_digest), stale);

    // This test has not made the lock file itself. The tool call that follows would be refused
    // without one, so sharing must have provided it.
    json shared = manage(acting_on(status, "share"));
    std::string code = shared["code"];
    // The revision is the hash of the code. A page can name the sharing it means by it without
    // holding the code again.
    EXPECT_EQ(shared["revision"], hash_sharing_code(code));
    EXPECT_TRUE(call("read_shared_question", {{"code", code}}).starts_with(R"({"answerType":"short_text")"));
    EXPECT_EQ(manage(acting_on(status, "share")), stale) << "the first reply is out of date now";

    EXPECT_EQ(call("suggest_question_answer", {{"code", code}, {"answer", "Oslo"}}), R"({"status":"awaiting_user_review"})");
    // The reply from sharing showed no suggestion and one has arrived since, so the user would be
    // replacing an answer they had not seen. The revision and the digest still match here; the
    // suggestion alone makes the reply stale.
    EXPECT_EQ(manage(acting_on(shared, "share")), stale) << "a suggestion arrived since";
    json seen = manage({{"requestId", "q1"}, {"action", "status"}});
    EXPECT_EQ(seen["suggestion"], "Oslo");
    // The expectations are current, so the unknown action is the one reason for the refusal.
    EXPECT_EQ(manage(acting_on(seen, "publish")), "error:Unknown question sharing action.");

    // Sharing again from a reply that did show the suggestion is allowed and issues a different
    // code. The old grant's suggestion goes with it.
    json again = manage(acting_on(seen, "share"));
    EXPECT_NE(again["code"], code);
    EXPECT_EQ(call("read_shared_question", {{"code", code}}), unavailable) << "the old code ends at once";
    EXPECT_TRUE(manage({{"requestId", "q1"}, {"action", "status"}})["suggestion"].is_null()) << "a new share drops it";

    // Asks for the status first, because the reply from the second share is not the newest view a
    // page would hold.
    json revoked = manage(acting_on(manage({{"requestId", "q1"}, {"action", "status"}}), "revoke"));
    EXPECT_TRUE(revoked["revision"].is_null());
    EXPECT_EQ(call("read_shared_question", {{"code", again["code"]}}), unavailable);

    // Once the question is answered, even asking for its status is refused.
    sql("UPDATE worker_information_requests SET status = 'answered' WHERE id = 'q1'");
    EXPECT_EQ(manage({{"requestId", "q1"}, {"action", "status"}}), "error:Only an open information question can be shared.");
}

// The question is shared through a link and has no grant of its own, so revoking must act on the
// link's hold over this one question.
TEST_F(ManageSharedQuestionTest, StoppingTheSharingWithdrawsTheOccurrenceFromItsLink) {
    enable_sharing();
    link("q1", recurring_code, later());
    json status = manage({{"requestId", "q1"}, {"action", "status"}});
    EXPECT_EQ(status["linkRevision"], hash_sharing_code(recurring_code));
    // This member appears now that there is a link; the complete reply in the test above, made
    // without one, does not have it.
    EXPECT_EQ(status["agentMayContinue"], false);
    json revoked = manage(acting_on(status, "revoke"));
    EXPECT_TRUE(revoked["linkRevision"].is_null());
    // Asks again so that the change is read from the store and not just from the reply to the
    // action.
    EXPECT_TRUE(manage({{"requestId", "q1"}, {"action", "status"}})["linkRevision"].is_null());
    // The link is still valid and answers waiting, where a disconnected one would give an error.
    // Just this question has been withdrawn from it.
    EXPECT_EQ(MUST(call_question_tool("next_matching_question", {{"code", recurring_code}}))["status"], "waiting");
}

}  // namespace
}  // namespace tovik::agents

namespace tovik::agents {
namespace {

class ManageQuestionLinksTest : public QuestionUpdatesTest {
protected:
    // Works as the helper for single questions does, for the command that manages links. The error
    // branch builds a JSON string from the text instead of parsing it, so both branches give a
    // json value.
    json manage_link(json input) {
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url,
                                                 "manage_agent_question_link", json{{"input", std::move(input)}}.dump().c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        test_call.answer->wait();
        std::string answer = test_call.answer->describe();
        return answer.starts_with("ok:") ? json::parse(answer.substr(3)) : json(answer);
    }

    // The review revision of a "Which city?" question of run r1 as the user interface
    // shows it, from the values the tests store (the other columns keep their defaults).
    static std::string review_revision(const char* id, std::int64_t created_at) {
        // The revision is computed from the fields set here, so they must equal what the store
        // fills in for a row that names only its id, worker, run, text and time. If a column's
        // default changes, this has to follow, or connecting reports that the question changed.
        records::InformationRequest request;
        request.id = id;
        request.worker_id = "w1";
        request.worker_run_id = "r1";
        request.created_at = created_at;
        request.question = "Which city?";
        request.expected_answer_type = "short_text";
        request.suggested_choices_json = "[]";
        request.allowed_answer_scopes_json = R"(["use_this_time"])";
        request.blocks_worker = true;
        request.context_json = "{}";
        request.provenance_json = "{}";
        return records::information_request_review_revision(request);
    }
};

// Refusals come first on an untouched store, then one link is made, handed out, protected from a
// second one and removed.
TEST_F(ManageQuestionLinksTest, ConnectingHandsOutTheQuestionAndRefusesSecondLinks) {
    struct Case {
        const char* name;
        json input;
        std::string expected;
    };
    // Each row fails for one reason. The last one carries a correct review revision, so its
    // refusal comes from asking for automatic answers outside a workflow step and not from an
    // outdated review.
    const std::vector<Case> refusals = {
        {"no request", {{"action", "connect"}}, "error:Choose an open question."},
        {"old review", {{"action", "connect"}, {"requestId", "q1"}, {"reviewRevision", "old"}},
         "error:The question changed. Review the current question before continuing."},
        {"no link named", {{"action", "disconnect"}}, "error:Choose a question link."},
        {"unknown action", {{"action", "pause"}}, "error:Choose a supported agent connection action."},
        {"automatic outside a workflow step",
         {{"action", "connect"}, {"requestId", "q1"}, {"reviewRevision", review_revision("q1", 100)}, {"allowAutomaticAnswer", true}},
         "error:Only a question step in a saved, running workflow can continue automatically."},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manage_link(c.input), c.expected);
    }
    // The list is read after the whole loop, so a link left by any of the refused calls would show
    // up here.
    EXPECT_EQ(manage_link({{"action", "list"}}), (json{{"links", json::array()}})) << "a refused connect leaves no link";

    // Taken before connecting, so the link's expiry can't be earlier than this time plus its
    // lifetime. 604,800,000 ms are seven days.
    auto before = platform::system_time_ms();
    json connected = manage_link({{"action", "connect"}, {"requestId", "q1"}, {"reviewRevision", review_revision("q1", 100)}});
    std::string code = connected["code"];
    EXPECT_TRUE(has_sharing_code_form(code));
    EXPECT_GE(connected["expiresAt"].get<std::int64_t>(), before + 604'800'000);
    // The list names the link by the hash of its code. The code itself was in the reply to
    // connecting and does not appear again.
    EXPECT_EQ(manage_link({{"action", "list"}}),
              (json{{"links",
                     {{{"automatic", false},
                       {"expiresAt", connected["expiresAt"]},
                       {"question", "Which city?"},
                       {"revision", hash_sharing_code(code)},
                       {"workerName", "Jobs"}}}}}));
    // Hands q1 out through the link, which the first of the two refusals below depends on.
    EXPECT_EQ(MUST(call_question_tool("next_matching_question", {{"code", code}}))["status"], "question");

    // q1 has just been handed out, so it is reported as already shared. q0 below has the same text
    // but was not handed out, and gets the sentence about the existing link instead.
    EXPECT_EQ(manage_link({{"action", "connect"}, {"requestId", "q1"}, {"reviewRevision", review_revision("q1", 100)}}),
              "error:This question is already shared. Finish reviewing it, or stop sharing before connecting it again.");
    // Its creation time of 50 lies before that of q1, so the link would not offer it. Its form
    // still matches the link, and that is enough to refuse a second one.
    sql("INSERT INTO worker_information_requests (id, worker_id, worker_run_id, question, created_at) "
        "VALUES ('q0', 'w1', 'r1', 'Which city?', 50)");
    EXPECT_EQ(manage_link({{"action", "connect"}, {"requestId", "q0"}, {"reviewRevision", review_revision("q0", 50)}}),
              "error:This question already has a recurring link. You can manage it in Settings \u2192 AI accounts.")
        << "even an occurrence outside the link's scope";

    // An unknown revision is answered like a successful disconnect, so repeating the action does
    // no harm. The next call names the real link.
    EXPECT_EQ(manage_link({{"action", "disconnect"}, {"revision", "nothing"}}), (json{{"disconnected", true}}));
    EXPECT_EQ(manage_link({{"action", "disconnect"}, {"revision", hash_sharing_code(code)}}), (json{{"disconnected", true}}));
    EXPECT_EQ(manage_link({{"action", "list"}}), (json{{"links", json::array()}}));
    // Counted in the store directly, since the list of links would not show a grant that was left
    // behind.
    auto grants = MUST(db.prepare("SELECT count(*) FROM agent_question_grants"));
    ASSERT_TRUE(MUST(grants.step()));
    EXPECT_EQ(MUST(grants.row().integer(0)), 0) << "its grants go with it";
}

}  // namespace
}  // namespace tovik::agents
