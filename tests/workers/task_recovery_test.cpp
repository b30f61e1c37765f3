// Home's recovery entries: read in as many statements for two hundred tasks that need
// them as for ten, and matched to the list they are given, in its order, whatever the
// store holds now.

#include "workers/views/task_recovery.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "workers/definition/worker_queries.h"
#include "workers/views/worker_list.h"
#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using testing::RunRow;
using testing::WorkerRow;

// Fills a store with tasks in the states that call for a recovery entry and compares the entries
// as flat lines of text in the form describe() gives them. The first test goes through
// get_tovik_overview and counts SQL statements for a small and a large store. The second hands
// collect_task_recovery_entries a worker list directly, after the store may have changed. The
// sentence below is the message wanted when a task has no run or its run has no error summary.
constexpr const char* k_no_run = "Open this task to review its next required action.";

// An entry as one line: worker, kind, message, run and step ("-" where the entry has no
// such key, "null" where it holds null).
std::string describe(const records::TaskRecoveryEntry& entry) {
    // The outer optional tells whether the entry has the key, the inner one whether that key holds
    // a value. A schedule entry therefore ends in "|-|-", a run entry without a run in
    // "|null|null".
    auto optional = [](const std::optional<std::optional<std::string>>& value) -> std::string {
        if (!value)
            return "-";
        return value->value_or("null");
    };
    return entry.worker_id + "|" + entry.kind.value_or("run") + "|" + entry.message + "|" + optional(entry.run_id) +
           "|" + optional(entry.step);
}

std::vector<std::string> describe(const std::vector<records::TaskRecoveryEntry>& entries) {
    std::vector<std::string> lines;
    for (const records::TaskRecoveryEntry& entry : entries)
        lines.push_back(describe(entry));
    return lines;
}

class TaskRecovery : public testing::WorkerStore {
protected:
    // Tasks `from` to `to` (excluded) of every kind Home reviews, one active task each
    // beside them, and the entries they must get (in no particular order).
    std::vector<std::string> add_tasks_to_review(int from, int to) {
        std::vector<std::string> expected;
        for (int i = from; i < to; ++i) {
            const std::string n = std::to_string(i);
            add_worker({.id = "active_" + n, .status = "active"});

            // The run with the later start wins: 20 beats 10, so for n = 3 the entry is
            // "failed_3|run|Stopped 3|failed_3_new|null" and "Old" appears nowhere.
            add_worker({.id = "failed_" + n, .status = "failed"});
            add_run({.id = "failed_" + n + "_old", .worker_id = "failed_" + n, .status = "failed", .started_at = 10,
                     .error_summary = "Old"});
            add_run({.id = "failed_" + n + "_new", .worker_id = "failed_" + n, .status = "failed", .started_at = 20,
                     .error_summary = "Stopped " + n});
            expected.push_back("failed_" + n + "|run|Stopped " + n + "|failed_" + n + "_new|null");

            add_worker({.id = "bare_" + n, .status = "failed"});
            expected.push_back("bare_" + n + "|run|" + k_no_run + "|null|null");

            // The run has a failed step but no error summary, so the entry keeps the run id and
            // "Open" and falls back to the general message.
            add_worker({.id = "attention_" + n, .status = "needs_attention", .schedule_type = "interval",
                        .next_run_at = 5});
            add_run({.id = "attention_" + n + "_run", .worker_id = "attention_" + n, .status = "failed",
                     .failed_step_label = "Open"});
            // Only a recurrence without a next start is checked for a review.
            add_activity("attention_" + n + "_review", "attention_" + n, "schedule_needs_review", "Not read.", 50);
            expected.push_back("attention_" + n + "|run|" + k_no_run + "|attention_" + n + "_run|Open");

            // The review at 50 is newer than the completion at 40, so the entry is of the kind
            // schedule and has no run or step key, although the task has a run.
            add_worker({.id = "review_" + n, .status = "needs_attention", .schedule_type = "recurrence"});
            add_run({.id = "review_" + n + "_run", .worker_id = "review_" + n});
            add_activity("review_" + n + "_done", "review_" + n, "worker_completed", "The run ended.", 40);
            add_activity("review_" + n + "_review", "review_" + n, "schedule_needs_review", "Review " + n + ".", 50);
            expected.push_back("review_" + n + "|schedule|Review " + n + ".|-|-");

            // Like the task above, except that an update at 60 follows the review at 50. The entry
            // then goes back to the run and its summary "Slow".
            add_worker({.id = "reviewed_" + n, .status = "needs_attention", .schedule_type = "recurrence"});
            add_run({.id = "reviewed_" + n + "_run", .worker_id = "reviewed_" + n, .error_summary = "Slow"});
            add_activity("reviewed_" + n + "_review", "reviewed_" + n, "schedule_needs_review", "Not read.", 50);
            add_activity("reviewed_" + n + "_edit", "reviewed_" + n, "worker_updated", "Updated.", 60);
            expected.push_back("reviewed_" + n + "|run|Slow|reviewed_" + n + "_run|null");

            add_worker({.id = "silent_" + n, .status = "needs_attention", .schedule_type = "recurrence"});
            expected.push_back("silent_" + n + "|run|" + k_no_run + "|null|null");
        }
        return expected;
    }

    // The statements `read` starts on `db`.
    int statements_of(const std::function<void()>& read) {
        int statements = 0;
        // SQLite calls the lambda as a statement starts to run, with the address of the counter as
        // context. The lambda captures nothing because the C interface takes a plain function
        // pointer.
        sqlite3_trace_v2(
            db.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* count, void*, void*) -> int {
                ++*static_cast<int*>(count);
                return 0;
            },
            &statements);
        read();
        // The callback must go before the return: it holds the address of a local variable, and a
        // later statement on db would write through it.
        sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
        return statements;
    }

    std::vector<std::string> sorted_recovery() {
        std::vector<std::string> lines = describe(MUST(get_tovik_overview(db)).recovery);
        std::sort(lines.begin(), lines.end());
        return lines;
    }
};

TEST_F(TaskRecovery, HomeRunsAsManyStatementsForTwoHundredTasksToReviewAsForTen) {
    std::vector<std::string> expected = add_tasks_to_review(0, 2);
    // Tasks 0 and 1 give six entries each, 12 in all. The count is taken in a read of its own,
    // apart from the one in sorted_recovery().
    const int for_ten = statements_of([&] { MUST(get_tovik_overview(db)); });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_recovery(), expected);

    for (const std::string& entry : add_tasks_to_review(2, 34))
        expected.push_back(entry);
    // 34 rounds of six entries make 204. The active tasks add nothing to the expected lines, so an
    // entry for one of them would fail the comparison below.
    ASSERT_EQ(expected.size(), 204u);
    const int for_two_hundred = statements_of([&] { MUST(get_tovik_overview(db)); });
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted_recovery(), expected);
    // A query per task would raise the count with the 192 added entries, so equality rules it out.
    EXPECT_EQ(for_two_hundred, for_ten);
}

// One variation of the test below: list turns the workers just read into the list that is passed
// on, and entries holds the lines wanted for it, in order. change and undo are both null where the
// store stays as it is.
struct ListCase {
    const char* name;
    const char* change;  // a statement run on the store after the list was read, undone after the case
    const char* undo;
    std::function<std::vector<records::Worker>(std::vector<records::Worker>)> list;
    std::vector<std::string> entries;
};

TEST_F(TaskRecovery, EntriesFollowTheListTheyAreGivenWhateverTheStoreHoldsNow) {
    // The updated_at values 30, 20 and 10 make the list come back as b, c, a, which differs from
    // the order of insertion.
    add_worker({.id = "a", .status = "failed", .updated_at = 10});
    add_run({.id = "ra", .worker_id = "a", .status = "failed", .error_summary = "Boom"});
    add_worker({.id = "b", .status = "needs_attention", .schedule_type = "recurrence", .updated_at = 30});
    add_activity("b1", "b", "schedule_needs_review", "Review the schedule.", 100);
    add_worker({.id = "c", .status = "needs_attention", .schedule_type = "interval", .updated_at = 20});
    add_run({.id = "rc", .worker_id = "c", .status = "failed", .failed_step_label = "Open"});
    add_activity("c1", "c", "schedule_needs_review", "Not for an interval.", 100);
    add_worker({.id = "d", .status = "active"});
    const std::string a = "a|run|Boom|ra|null";
    const std::string b = "b|schedule|Review the schedule.|-|-";
    const std::string c = std::string("c|run|") + k_no_run + "|rc|Open";

    using Workers = std::vector<records::Worker>;
    const auto as_read = [](Workers list) { return list; };
    const ListCase cases[] = {
        {"the list as read", nullptr, nullptr, as_read, {b, c, a}},
        {"the list reversed", nullptr, nullptr,
         [](Workers list) {
             std::reverse(list.begin(), list.end());
             return list;
         },
         {a, c, b}},
        {"a task listed twice", nullptr, nullptr,
         [](Workers list) {
             list.push_back(*std::find_if(list.begin(), list.end(), [](const auto& w) { return w.id == "a"; }));
             return list;
         },
         {b, c, a, a}},
        {"a task the store now holds as active", "UPDATE workers SET status='active' WHERE id='a'",
         "UPDATE workers SET status='failed' WHERE id='a'", as_read, {b, c, a}},
        {"a recurrence that has a next start again", "UPDATE workers SET next_run_at=5 WHERE id='b'",
         "UPDATE workers SET next_run_at=NULL WHERE id='b'", as_read, {b, c, a}},
        {"a task the store now holds as a recurrence to check",
         "UPDATE workers SET schedule_type='recurrence' WHERE id='c'",
         "UPDATE workers SET schedule_type='interval' WHERE id='c'", as_read, {b, c, a}},
        {"a task the store now holds as one to check that the list does not",
         "UPDATE workers SET status='needs_attention', schedule_type='recurrence' WHERE id='d'",
         "UPDATE workers SET status='active', schedule_type='manual' WHERE id='d'", as_read, {b, c, a}},
    };
    for (const ListCase& list_case : cases) {
        SCOPED_TRACE(list_case.name);
        // The list is read before the store changes, so it still holds the old status, schedule
        // type and next start. Read afterwards, it would agree with the store and the case would
        // prove nothing.
        Workers list = list_case.list(MUST(query_worker_summaries(db, std::nullopt)));
        if (list_case.change)
            sql(list_case.change);
        EXPECT_EQ(describe(MUST(collect_task_recovery_entries(db, list))), list_case.entries);
        // The cases share one store. EXPECT_EQ lets the loop go on after a mismatch, so the change
        // is still undone before the next case reads its list.
        if (list_case.undo)
            sql(list_case.undo);
    }
}

}  // namespace
}  // namespace tovik::workers
