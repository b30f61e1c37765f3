// The cache of imported threads: ids derived from the service and remote id as sent, the
// upsert of their title, and the lists of turns and sync audits as the store holds them.

#include "support/crypto.h"
#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// Checks the thread cache from two sides: the first test writes through the upsert command, the
// second fills the tables by SQL with values the commands would not give, such as nulls and broken
// JSON. Both then read back through the list commands. Times are set to 1 by SQL where the order
// matters, because calls made in the same millisecond would otherwise tie.
TEST_F(WorkspaceCommandsTest, CachedThreadsUpsertByServiceAndRemoteId) {
    nlohmann::json first = ok("upsert_cached_thread_metadata", R"({"service":"chat","remoteThreadId":"r1","title":" A"})");
    // The id is a hash of the service, a colon and the remote id, so the same pair leads to the
    // same row each time. The title plays no part and keeps its leading space.
    EXPECT_EQ(first.at("id"), "thread_" + support::sha1_hex("chat:r1"));
    EXPECT_EQ(first.at("title"), " A");
    EXPECT_EQ(first.at("origin_kind"), "imported");
    EXPECT_EQ(first.at("project_name"), nullptr);
    execute("UPDATE threads SET last_updated = 1");
    nlohmann::json second = ok("upsert_cached_thread_metadata", R"({"service":"chat","remoteThreadId":"r1","title":"B"})");
    EXPECT_EQ(second.at("id"), first.at("id"));
    // The trailing space is kept, so the hashed text is "chat :r1" and a second thread appears
    // instead of an update of the first.
    nlohmann::json spaced = ok("upsert_cached_thread_metadata", R"({"service":"chat ","remoteThreadId":"r1","title":"C"})");
    EXPECT_EQ(spaced.at("service"), "chat ");
    EXPECT_NE(spaced.at("id"), first.at("id"));
    // Ages the thread titled C so that B is the newer one; the list gives the latest first.
    execute("UPDATE threads SET last_updated = 1 WHERE service = 'chat '");
    EXPECT_EQ(count("SELECT COUNT(*) FROM threads"), 2);
    EXPECT_EQ(column("list_cached_threads", "{}", "title"), "B C");
    EXPECT_EQ(ok("list_cached_threads")[0].at("last_updated"), second.at("last_updated"));
}

TEST_F(WorkspaceCommandsTest, TurnsAndSyncAuditsAsStored) {
    // An empty or unknown thread id gives an empty list. This first call also makes the tables
    // that the inserts below need.
    EXPECT_EQ(call("list_turns_for_thread", R"({"threadId":""})"), "ok:[]");
    EXPECT_EQ(call("list_sync_audits", R"({"threadId":"none"})"), "ok:[]");
    // The text ends inside the last insert, without a semicolon, so that the loop can append more
    // rows to it. Turns "a" and "b" share time 5 to test the tie.
    std::string audits = "INSERT INTO threads (id, service, remote_thread_id, title, last_updated) VALUES "
                         "('t', 's', 'r', 'T', 1);"
                         "INSERT INTO turns (id, thread_id, role, created_at, content_raw_json) VALUES "
                         "('b', 't', 'user', 5, '{x'), ('a', 't', 'assistant', 5, NULL), ('c', 't', 'user', 1, NULL);"
                         "INSERT INTO sync_audits (id, thread_id, remote_thread_id, created_at, selected_by, "
                         "visible_tail_score, selected_turns, all_turns, current_branch_turns) VALUES "
                         "('null', 't', 'r', 1000, NULL, NULL, NULL, NULL, NULL)";
    for (int i = 1; i <= 24; ++i)
        audits += ",('a" + std::to_string(i) + "', 't', 'r', " + std::to_string(i) + ", 'tail', 3, 2, 9, 4)";
    execute(audits);
    // Turns come by time and then by id: "c" at 1, then "a" and "b" at 5. The broken JSON is
    // passed on as a plain string.
    EXPECT_EQ(call("list_turns_for_thread", R"({"threadId":"t"})"),
              R"(ok:[{"id":"c","thread_id":"t","role":"user","content_rendered_html":null,"content_raw_json":null,)"
              R"("artifact_type":null,"artifact_source":null,"created_at":1,"has_images":0,"has_artifacts":0},)"
              R"({"id":"a","thread_id":"t","role":"assistant","content_rendered_html":null,"content_raw_json":null,)"
              R"("artifact_type":null,"artifact_source":null,"created_at":5,"has_images":0,"has_artifacts":0},)"
              R"({"id":"b","thread_id":"t","role":"user","content_rendered_html":null,"content_raw_json":"{x",)"
              R"("artifact_type":null,"artifact_source":null,"created_at":5,"has_images":0,"has_artifacts":0}])");
    std::string listed = call("list_sync_audits", R"({"threadId":"t"})");
    // Null columns of an audit become an empty string or 0 in the answer, except the source node
    // id, which stays null.
    EXPECT_TRUE(listed.starts_with(R"(ok:[{"threadId":"t","remoteThreadId":"r","selectedBy":"","visibleTailScore":0,)"
                                   R"("selectedTurns":0,"allTurns":0,"currentBranchTurns":0,"lastSourceNodeId":null,)"
                                   R"("createdAt":1000},{"threadId":"t","remoteThreadId":"r","selectedBy":"tail",)"
                                   R"("visibleTailScore":3,"selectedTurns":2,"allTurns":9,"currentBranchTurns":4,)"
                                   R"("lastSourceNodeId":null,"createdAt":24})"))
        << listed;
    // Of the 25 audits stored, the newest 20 are answered: 1000, then 24 down to 6. Those from 5
    // to 1 are dropped.
    EXPECT_EQ(column("list_sync_audits", R"({"threadId":"t"})", "createdAt"),
              "1000 24 23 22 21 20 19 18 17 16 15 14 13 12 11 10 9 8 7 6");
    // A stored NULL where the answer holds an integer fails the whole list with the row's text.
    execute("UPDATE turns SET has_images = NULL WHERE id = 'a'");
    // The index counts from zero in the order of the answer's fields: id is 0, created_at is 7 and
    // has_images is 8.
    EXPECT_EQ(call("list_turns_for_thread", R"({"threadId":"t"})"),
              "error:Invalid column type Null at index: 8, name: has_images");
}

}  // namespace
}  // namespace tovik::workspace
