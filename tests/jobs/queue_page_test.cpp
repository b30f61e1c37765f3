// The application queue page: its order, filters and cursor, whether a paused job can be
// resumed, and the saved result behind a queued job.

#include "jobs/queue_page.h"

#include "jobs/jobs_store.h"

namespace tovik::jobs {
namespace {

// Reads the application queue through job_application_queue_page and get_job_queue_result,
// straight on the fixture's database. SetUp stores the worker w and its run r, which each row made
// by add_job belongs to, so it has to run before a job is added. The tests then compare the ids of
// a page in order, walk the pages by handing each next_cursor to the next call, and change batch
// rows to see can_resume follow them.
class QueuePage : public testing::JobStore {
protected:
    void SetUp() override {
        add_worker("w");
        add_run("r", "w");
        add_profile("cp");
    }

    // The row is made by add_queued_job first and then overwritten, so a test can choose the time,
    // title, status and company that decide order and filtering. The position goes in with the
    // insert and is not touched again.
    void add_job(const std::string& id, int64_t created_at, int64_t position, const std::string& title,
                 const std::string& status = "queued", const std::string& company = "Acme") {
        add_queued_job(id, "w", "r", position);
        // The placeholders are numbered by argument order, so id is ?1 although it stands last in
        // the statement.
        sql("UPDATE job_application_queue SET created_at=?2, job_title=?3, status=?4, company=?5 WHERE id=?1", id,
            created_at, title, status, company);
    }

    // Keeps the order of the page, so comparing the result checks sorting as well as membership.
    std::vector<std::string> ids(const records::JobApplicationQueuePage& page) {
        std::vector<std::string> out;
        for (const auto& row : page.items)
            out.push_back(row.id);
        return out;
    }
};

TEST_F(QueuePage, PagesNewestFirstThenByPositionWithACursorThatLosesNothing) {
    // 30 jobs over three creation times, positions out of id order within each.
    std::vector<std::string> expected;
    for (int64_t time : {300, 200, 100})
        for (int64_t position = 0; position < 10; ++position) {
            // The number at the end runs against the position: position 0 of time 300 is j300-9
            // and position 9 is j300-0. Sorting by id instead of position would therefore turn
            // each group round.
            std::string id = "j" + std::to_string(time) + "-" + std::to_string(9 - position);
            add_job(id, time, position, "Job");
            expected.push_back(id);
        }
    std::vector<std::string> seen;
    std::optional<records::JobApplicationQueueCursor> cursor;
    std::vector<std::size_t> sizes;
    // The first call has no cursor, which asks for the first page; a page without a next_cursor
    // ends the walk.
    do {
        auto page = MUST(job_application_queue_page(db, "w", "", false, cursor));
        sizes.push_back(page.items.size());
        for (const auto& id : ids(page))
            seen.push_back(id);
        cursor = page.next_cursor;
    } while (cursor);
    EXPECT_EQ(seen, expected);
    // Both page ends fall inside a group of equal times. The first 12 rows are the ten of time 300
    // and positions 0 and 1 of time 200, so a cursor holding the time alone would repeat or lose
    // rows there. The second page takes 8 of time 200 and 4 of time 100, which leaves 6.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{12, 12, 6}));
}

TEST_F(QueuePage, FiltersByActiveStatusAndSearchText) {
    // The times fall from 5 to 2, so the expected order is a, b, c, d in each case below.
    add_job("a", 5, 0, "Data Analyst");
    add_job("b", 4, 0, "Backend Engineer", "submitted");
    add_job("c", 3, 0, "Designer", "skipped", "ANALYTICS Co");
    add_job("d", 2, 0, "Nurse", "needs_information");
    struct Case {
        const char* name;
        const char* query;
        bool active_only;
        std::vector<std::string> ids;
    };
    // Of the four statuses, queued and needs_information count as active, submitted and skipped do
    // not. The text analy finds a by its title and c by its company; with the active filter added,
    // c drops out because it is skipped.
    const std::vector<Case> cases = {
        {"everything", "", false, {"a", "b", "c", "d"}},
        {"active only", "", true, {"a", "d"}},
        {"title or company without case", "analy", false, {"a", "c"}},
        {"search and active", "ANALY", true, {"a"}},
        {"nothing matches", "pilot", false, {}},
        {"blanks are no search", "  \t", false, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(MUST(job_application_queue_page(db, "w", c.query, c.active_only, std::nullopt))), c.ids);
    }
    // The limit is inclusive: 257 characters are refused, 256 are accepted even though no job
    // matches them.
    EXPECT_EQ(testing::failure(job_application_queue_page(db, "w", std::string(257, 'x'), false, std::nullopt)),
              "Search with 256 characters or fewer.");
    EXPECT_TRUE(job_application_queue_page(db, "w", std::string(256, 'x'), false, std::nullopt).has_value());
}

TEST_F(QueuePage, ResumableOnlyWhileItsBatchCanStillTakeItUp) {
    add_job("q", 1, 0, "Job", "needs_information");
    // The starting state is resumable: the batch is paused and its item, which points at q, still
    // needs information.
    sql("INSERT INTO job_application_batches (id, worker_id, originating_run_id, status, created_at, updated_at) "
        "VALUES ('b', 'w', 'r', 'paused', 1, 1)");
    sql("INSERT INTO job_application_batch_items (id, batch_id, queue_item_id, position, status, created_at, "
        "updated_at) VALUES ('i', 'b', 'q', 0, 'needs_information', 1, 1)");
    // Reads the page afresh on each call, so it sees the update made just before it.
    auto can_resume = [&] { return MUST(job_application_queue_page(db, "w", "", false, std::nullopt)).items.at(0).can_resume; };
    EXPECT_TRUE(can_resume());
    sql("UPDATE job_application_batches SET status='completed'");
    EXPECT_FALSE(can_resume());
    // The batch leaves completed first, so that the item's own status is what the last check turns
    // on.
    sql("UPDATE job_application_batches SET status='active'");
    sql("UPDATE job_application_batch_items SET status='ready'");
    EXPECT_FALSE(can_resume());
}

TEST_F(QueuePage, TheResultBehindAQueuedJobOfThisWorkerOnly) {
    add_job("q", 1, 0, "Job");
    // The call takes the id of the queue row and answers with the saved result that row points to,
    // hence result-q for q.
    EXPECT_EQ(MUST(get_job_queue_result(db, "w", "q")).id, "result-q");
    add_worker("other");
    // Another worker's job and an id that does not exist get the same sentence, so the answer does
    // not tell that the job exists elsewhere.
    EXPECT_EQ(testing::failure(get_job_queue_result(db, "other", "q")), "This job is no longer in the application queue.");
    EXPECT_EQ(testing::failure(get_job_queue_result(db, "w", "missing")), "This job is no longer in the application queue.");
}

}  // namespace
}  // namespace tovik::jobs
