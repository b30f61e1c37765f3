// Result history pages, totals and the CSV export, against the upgraded schema.

#include "items/results/result_history.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "items/results/result_history_counts.h"
#include "items/results/worker_results.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/upgraded_database.h"

namespace tovik::items {
namespace {

// Seeds two tasks and their runs, then lets a test state a search in one line: add stores a
// result, filter builds the request, and page turns the answer into text that one comparison can
// check.
class ResultHistoryTest : public tovik::testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        // r1, r2 and r4 carry the same workflow id, but r4 belongs to the other task, and r3 has
        // none. The run filter cases rest on this: r1 of w1 brings in r2 and must not bring in r4.
        execute(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1),
    ('w2', 'Rentals', 'Finds flats', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at,
    workflow_execution_id) VALUES
    ('r1', 'w1', 'completed', 1, 'manual', 'live', 1, 'flow'),
    ('r2', 'w1', 'completed', 2, 'manual', 'live', 2, 'flow'),
    ('r3', 'w1', 'completed', 3, 'manual', 'live', 3, NULL),
    ('r4', 'w2', 'completed', 4, 'manual', 'live', 4, 'flow');
)sql");
    }

    void add(const std::string& id, const std::string& worker, const std::string& run, int64_t created_at,
             const std::string& title = "Result", std::optional<std::string> content = std::nullopt,
             std::optional<std::string> source = std::nullopt, int saved = 0, int dismissed = 0) {
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, content, is_saved, "
            "is_dismissed, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
            id, worker, run, source, title, content, saved, dismissed, created_at);
    }

    ResultHistoryFilter filter(std::string query = "", HistoryScope scope = HistoryScope::all,
                               std::optional<std::string> worker = std::nullopt,
                               std::optional<std::string> run = std::nullopt) {
        return ResultHistoryFilter{std::move(worker), std::move(run), std::move(query), scope};
    }

    // The ids of a page, then its cursor and total.
    std::string page(const ResultHistoryFilter& wanted, std::optional<records::HistoryCursor> before = std::nullopt) {
        auto found = search_result_history(db, wanted, before);
        if (!found)
            return "error:" + found.error();
        std::string text;
        for (const records::WorkerResult& result : found->items)
            text += result.id + " ";
        text += found->next_cursor ? "next " + found->next_cursor->id : "last";
        return text + " total " + std::to_string(found->summary.total);
    }

    // Counts the rows themselves, with the condition pasted into the SQL under the alias r, as a
    // yardstick independent of the kept counts.
    int64_t counted(const std::string& condition) {
        return MUST(store::query_integer(db, "SELECT COUNT(*) FROM worker_results r WHERE " + condition));
    }
};

TEST_F(ResultHistoryTest, PagesWalkNewestFirstWithAStableCursor) {
    // Ids and times rise together, from x101 at 1 to x141 at 41. One more than the page of 40
    // leaves x101 alone on the second page, and x102 at time 2, the last one shown, is the cursor.
    for (int index = 1; index <= 41; ++index)
        add("x" + std::to_string(100 + index), "w1", "r1", index);
    EXPECT_EQ(page(filter()).substr(0, 20), "x141 x140 x139 x138 ");
    EXPECT_TRUE(page(filter()).ends_with("x102 next x102 total 41"));
    EXPECT_EQ(page(filter(), records::HistoryCursor{2, "x102"}), "x101 last total 41");

    // Results of the same millisecond go by id, descending, and the cursor splits them.
    add("b", "w2", "r4", 500);
    // Stored as b, a, c, so the expected c b a can come neither from insertion order nor from its
    // reverse.
    add("a", "w2", "r4", 500);
    add("c", "w2", "r4", 500);
    EXPECT_EQ(page(filter("", HistoryScope::all, "w2")), "c b a last total 3");
    // The cursor's own result is left out along with those ahead of it, so b at 500 leaves only a.
    // The total ignores the cursor and stays 3, even on the empty page after a.
    EXPECT_EQ(page(filter("", HistoryScope::all, "w2"), records::HistoryCursor{500, "b"}), "a last total 3");
    EXPECT_EQ(page(filter("", HistoryScope::all, "w2"), records::HistoryCursor{500, "a"}), "last total 3");
}

TEST_F(ResultHistoryTest, ScopeOwnerAndText) {
    add("saved", "w1", "r1", 10, "Trek bike", "Fast", "https://shop.example/trek", 1, 0);
    add("both", "w1", "r2", 11, "Cargo bike", std::nullopt, std::nullopt, 1, 1);
    add("archived", "w1", "r3", 12, "\u00c9cole chair", "Oak", std::nullopt, 0, 1);
    add("flat", "w2", "r4", 13, "Flat in town", "Two rooms, BIKE storage");
    // The text is trimmed and matched as one piece inside a single field: BIKE finds three results
    // through their task name, Bike Deals, and flat through its body, while trek fast fails
    // because its words sit in title and body.
    struct Case {
        const char* name;
        ResultHistoryFilter wanted;
        std::string page;
    } const cases[] = {
        {"everything", filter(), "flat archived both saved last total 4"},
        {"saved leaves out archived", filter("", HistoryScope::saved), "saved last total 1"},
        {"archived, saved or not", filter("", HistoryScope::archived), "archived both last total 2"},
        {"one task", filter("", HistoryScope::all, "w1"), "archived both saved last total 3"},
        {"a run and its workflow siblings", filter("", HistoryScope::all, "w1", "r1"), "both saved last total 2"},
        {"a run without siblings", filter("", HistoryScope::all, "w1", "r3"), "archived last total 1"},
        {"a run without its task", filter("", HistoryScope::all, std::nullopt, "r1"), "last total 0"},
        {"a run of another task", filter("", HistoryScope::all, "w2", "r1"), "last total 0"},
        {"title, body and task name", filter("  BIKE "), "flat archived both saved last total 4"},
        {"source address", filter("shop.example"), "saved last total 1"},
        {"task name only", filter("rentals"), "flat last total 1"},
        {"no word splitting", filter("trek fast"), "last total 0"},
        {"only A to Z fold", filter("\u00e9cole"), "last total 0"},
        {"the same letters match", filter("\u00c9COLE"), "archived last total 1"},
        {"256 characters", filter(std::string(" ") + [] {
             // Each of these letters takes two bytes, so 256 of them are 512 bytes, and 258
             // characters with the spaces around them. The search is accepted because the limit
             // counts characters, after trimming.
             std::string text;
             for (int index = 0; index < 256; ++index)
                 text += "\u00e9";
             return text;
         }() + " "),
         "last total 0"},
        {"257 characters", filter(std::string(257, 'a')), "error:Use 256 characters or fewer to search results."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page(c.wanted), c.page);
    }
}

TEST_F(ResultHistoryTest, KeptCountsFollowEveryChange) {
    // Every third result goes to w2 and the odd ones to r3, so tasks and runs cut across each
    // other. The marks overlap at a0, a20 and a40, which are saved and archived at once.
    for (int index = 0; index < 45; ++index)
        add("a" + std::to_string(index), index % 3 == 0 ? "w2" : "w1", index % 2 == 0 ? "r1" : "r3", index, "t",
            std::nullopt, std::nullopt, index % 4 == 0, index % 5 == 0);
    // Compares each kept count with a count of the rows: over all tasks, for each task, and for an
    // id that no task has, whose count must be 0.
    auto expect_counts_agree = [&](const char* when) {
        SCOPED_TRACE(when);
        const std::pair<HistoryScope, const char*> scopes[] = {
            {HistoryScope::all, "1"},
            {HistoryScope::saved, "r.is_saved=1 AND r.is_dismissed=0"},
            {HistoryScope::archived, "r.is_dismissed=1"}};
        for (const auto& [scope, condition] : scopes) {
            EXPECT_EQ(MUST(kept_result_count(db, std::nullopt, scope)), counted(condition));
            for (const char* worker : {"w1", "w2", "none"})
                EXPECT_EQ(MUST(kept_result_count(db, std::string_view(worker), scope)),
                          counted(std::string(condition) + " AND r.worker_id='" + worker + "'"));
        }
    };
    expect_counts_agree("inserted");
    MUST(set_result_marks(db, "a1", true, true));
    MUST(set_result_marks(db, "a0", false, std::nullopt));
    expect_counts_agree("marked");
    execute("DELETE FROM worker_results WHERE id IN ('a2','a4')");
    expect_counts_agree("deleted");
    // The run takes its results with it, so the counts have to follow rows that the statement does
    // not name.
    execute("DELETE FROM worker_runs WHERE id='r3'");
    expect_counts_agree("run deleted");
    execute("DELETE FROM workers WHERE id='w2'");
    expect_counts_agree("task deleted");
    // w1 still has results, a8 for one, so the one row left is its own and the row of w2 went with
    // the task.
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT COUNT(*) FROM result_history_counts")), 1);

    // A later page's total uses the kept counts for a browse and the count query for a search.
    EXPECT_TRUE(page(filter(), records::HistoryCursor{1000, "z"}).ends_with("total " + std::to_string(counted("1"))));
    EXPECT_TRUE(page(filter("t"), records::HistoryCursor{1000, "z"}).ends_with("total " + std::to_string(counted("1"))));
}

TEST_F(ResultHistoryTest, CountsAreFilledOnceForResultsStoredBefore) {
    add("a", "w1", "r1", 1, "t", std::nullopt, std::nullopt, 1, 0);
    add("b", "w1", "r1", 2);
    execute("DROP TABLE result_history_counts");
    MUST(ensure_result_history_counts(db));
    // The second call must find the counts in place: adding the two stored results again would
    // give 4 below instead of 2.
    MUST(ensure_result_history_counts(db));
    EXPECT_EQ(MUST(kept_result_count(db, std::nullopt, HistoryScope::all)), 2);
    EXPECT_EQ(MUST(kept_result_count(db, "w1", HistoryScope::saved)), 1);
    // A result stored after the filling raises the count from 2 to 3, so the counts go on
    // following the rows.
    add("c", "w1", "r1", 3);
    EXPECT_EQ(MUST(kept_result_count(db, "w1", HistoryScope::all)), 3);
}

class ResultExportTest : public ResultHistoryTest {
protected:
    tovik::testing::TempFolder downloads;

    std::vector<std::string> files() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(downloads.path()))
            names.push_back(entry.path().filename().string());
        std::ranges::sort(names);
        return names;
    }

    std::string read(const std::string& name) {
        std::ifstream file(downloads.path() / name, std::ios::binary);
        std::stringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }
};

TEST_F(ResultExportTest, WritesEveryMatchAsGuardedCsv) {
    add("a", "w1", "r1", 1714979289123, "=SUM(A1)", "\nline", "https://shop.example/a", 1, 0);
    // The blanks before the plus sign stay in the cell, behind the apostrophe: the guard looks
    // past them and removes nothing.
    add("b", "w1", "r1", 1714979290000, "  +1 \"quoted\"", std::nullopt, std::nullopt, 0, 1);
    add("c", "w1", "r1", 1714979291000, "Plain - title", "@home", std::nullopt);
    add("d", "w2", "r4", 1714979292000, "Other task");
    auto receipt = export_result_history(db, downloads.path(), filter("", HistoryScope::all, "w1"));
    ASSERT_TRUE(receipt) << receipt.error();
    EXPECT_EQ(receipt->count, 3);
    EXPECT_TRUE(receipt->file_name.starts_with("Tovik-findings_"));
    EXPECT_TRUE(receipt->file_name.ends_with(".csv"));
    EXPECT_EQ(files(), std::vector<std::string>{receipt->file_name});
    // The whole file is compared byte for byte: the UTF-8 byte order mark, by which spreadsheet
    // programs recognise the encoding, the header, then c, b and a, newest first, without d of the
    // other task.
    EXPECT_EQ(read(receipt->file_name),
              "\xEF\xBB\xBF"
              "\"Title\",\"Task\",\"Source URL\",\"Finding\",\"Found at (UTC)\",\"Saved\",\"Archived\"\r\n"
              "\"Plain - title\",\"Bike Deals\",\"\",\"'@home\",\"2024-05-06T07:08:11.000Z\",\"No\",\"No\"\r\n"
              "\"'  +1 \"\"quoted\"\"\",\"Bike Deals\",\"\",\"\",\"2024-05-06T07:08:10.000Z\",\"No\",\"Yes\"\r\n"
              "\"'=SUM(A1)\",\"Bike Deals\",\"https://shop.example/a\",\"'\nline\",\"2024-05-06T07:08:09.123Z\","
              "\"Yes\",\"No\"\r\n");
    EXPECT_EQ(records::write_text(*receipt), R"({"fileName":")" + receipt->file_name + R"(","count":3})");
}

TEST_F(ResultExportTest, NothingMatchingLeavesNoFile) {
    add("a", "w1", "r1", 1);
    EXPECT_EQ(export_result_history(db, downloads.path(), filter("absent")).error(),
              "No findings currently match this search.");
    EXPECT_EQ(export_result_history(db, downloads.path(), filter(std::string(300, 'q'))).error(),
              "Use 256 characters or fewer to search results.");
    EXPECT_EQ(export_result_history(db, downloads.path() / "missing", filter()).error(),
              "Tovik could not create a file in Downloads.");
    EXPECT_TRUE(files().empty());
}

// The kernel stops the export's writer in the write that passes the file size limit; the
// writer then kills itself as a crash or a user's kill would, in the middle of the file.
void kill_at_file_size_limit(int) { kill(getpid(), SIGKILL); }

TEST_F(ResultExportTest, AnExportKilledWhileWritingLeavesNothingInDownloads) {
    // A record takes about 271 bytes, 200 of them body, so 400 make some 108,000 bytes. That
    // passes both limits, 16,384 and 81,920, and the writer is stopped partway each time.
    constexpr int k_findings = 400;
    for (int index = 0; index < k_findings; ++index)
        add("f" + std::to_string(1000 + index), "w1", "r1", 1000 + index, "Finding " + std::to_string(index),
            std::string(200, 'x'));
    struct Case {
        const char* name;
        rlim_t file_size_limit;  // RLIM_INFINITY: the export finishes
    } cases[] = {
        {"killed past the first buffer", 16 * 1024},
        {"killed near the end", 80 * 1024},
        {"finished", RLIM_INFINITY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, whatever the one before left.
        for (const auto& entry : std::filesystem::directory_iterator(downloads.path()))
            std::filesystem::remove(entry.path());
        // The export runs in a child process, so that the limit and the kill strike it alone and
        // the test lives on to look at the folder.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // An SQLite connection must not be carried across a fork, so the child opens its own
            // and leaves db alone.
            auto connection = store::open_database_at(folder / "tovik.sqlite", store::OpenMode::ReadWrite);
            if (!connection)
                _exit(2);
            // The handler has to be in place before the limit: by default SIGXFSZ itself ends the
            // process, and the check below expects SIGKILL.
            std::signal(SIGXFSZ, kill_at_file_size_limit);
            const rlimit limit{c.file_size_limit, c.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            auto receipt = export_result_history(*connection, downloads.path(), filter("", HistoryScope::all, "w1"));
            // _exit skips the exit handlers and destructors copied from the parent. 0 means all
            // 400 were written, 1 a failed or short export, and 2 above a database that did not
            // open.
            _exit(receipt && receipt->count == k_findings ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (c.file_size_limit != RLIM_INFINITY) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            // No name at all may be left, so a half-written file under a temporary name would fail
            // as well.
            EXPECT_EQ(files(), std::vector<std::string>{});
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::vector<std::string> names = files();
        ASSERT_EQ(names.size(), 1u);
        const std::string csv = read(names.front());
        EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF\"Title\",\"Task\","));
        EXPECT_TRUE(csv.ends_with("\"No\",\"No\"\r\n"));
        std::size_t records = 0;
        // No cell holds a CRLF, so each one ends a record: the header and 400 findings give 401.
        for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2))
            ++records;
        EXPECT_EQ(records, std::size_t{k_findings + 1});
    }
}

}  // namespace
}  // namespace tovik::items
