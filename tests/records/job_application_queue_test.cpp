// The application queue page: rows with the resume flag always in its place, and the
// cursor of the next page or null.
#include <gtest/gtest.h>

#include "records/jobs/job_application_queue.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

// Sets no company, last error or tailored ids, so those keys come out as null, and leaves
// can_resume at its default, which writes as false. The quotes inside the job title make the
// expected text prove that strings are escaped.
JobApplicationQueueRow waiting_row() {
    JobApplicationQueueRow row;
    row.id = "q1";
    row.worker_run_id = "r1";
    row.result_id = "res1";
    row.job_title = "Data \"analyst\"";
    row.status = "needs_information";
    row.information_note = "Which city?";
    row.created_at = 1700000000000;
    row.position = 3;
    return row;
}

TEST(JobApplicationQueuePage, ResumeFlagStandsBetweenNoteAndResume) {
    JobApplicationQueueRow row = waiting_row();
    const std::string not_resumable =
        R"({"id":"q1","workerRunId":"r1","resultId":"res1","jobTitle":"Data \"analyst\"","company":null,)"
        R"("status":"needs_information","lastError":null,"informationNote":"Which city?","canResume":false,)"
        R"("tailoredResumeId":null,"tailoredCoverLetterId":null,"createdAt":1700000000000,"position":3})";
    EXPECT_EQ(write_text(row), not_resumable);
    expect_every_key_written(row);

    // The texts below are searched for fragments only. The second fragment spans three
    // neighbouring keys, so it fails if canResume moves as well as if its value is wrong.
    row.can_resume = true;
    row.company = "Acme";
    row.tailored_resume_id = "tr1";
    const std::string text = write_text(row);
    EXPECT_NE(text.find(R"("company":"Acme",)"), std::string::npos);
    EXPECT_NE(text.find(R"("informationNote":"Which city?","canResume":true,"tailoredResumeId":"tr1",)"),
              std::string::npos)
        << text;
}

TEST(JobApplicationQueuePage, NextCursor) {
    JobApplicationQueuePage page;
    EXPECT_EQ(write_text(page), R"({"items":[],"nextCursor":null})");
    page.items = {waiting_row()};
    const std::string last = write_text(page);
    EXPECT_TRUE(last.starts_with(R"({"items":[{"id":"q1",)")) << last;
    EXPECT_TRUE(last.ends_with(R"("position":3}],"nextCursor":null})")) << last;

    // The cursor repeats the created_at, position and id of the single row on the page and is
    // written as an object in that order; without a cursor the key stays, holding null.
    page.next_cursor = JobApplicationQueueCursor{1700000000000, 3, "q1"};
    EXPECT_TRUE(write_text(page).ends_with(
        R"("position":3}],"nextCursor":{"createdAt":1700000000000,"position":3,"id":"q1"}})"));
    expect_every_key_written(page);
}

}  // namespace
}  // namespace tovik::records
