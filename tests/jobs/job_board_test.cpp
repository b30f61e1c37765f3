// Job board classification: the host alone decides, with whole-label domain matches.

#include "jobs/job_board.h"

#include <gtest/gtest.h>

namespace tovik::jobs {
namespace {

TEST(ClassifyJobBoard, TheHostDecidesTheConnectorAndItsMode) {
    const JobBoardConnector linkedin{"linkedin_jobs", "manual_handoff"};
    const JobBoardConnector indeed{"indeed_jobs", "assisted_only"};
    const JobBoardConnector lever{"lever_hosted", "browser_contract_pending"};
    const JobBoardConnector greenhouse{"greenhouse_hosted", "browser_contract_pending"};
    const JobBoardConnector employer{"direct_employer", "browser_contract_pending"};
    struct Case {
        const char* address;
        JobBoardConnector expected;
    } cases[] = {
        {"https://linkedin.com/jobs/view/1", linkedin},
        {"https://www.linkedin.com/jobs/view/1?trk=x#top", linkedin},
        {"http://uk.m.linkedin.com:8080/", linkedin},
        {"https://indeed.com/viewjob?jk=1", indeed},
        {"https://de.indeed.com/", indeed},
        {"https://jobs.lever.co/acme/123/apply", lever},
        {"https://api.lever.co/v0/postings/acme", lever},
        {"https://boards.greenhouse.io/acme/jobs/1", greenhouse},
        {"https://job-boards.eu.greenhouse.io/acme", greenhouse},
        // The bare hosted domains are the vendors' own sites.
        {"https://lever.co/", employer},
        {"https://greenhouse.io/careers", employer},
        // Another registered domain that merely ends in the same letters.
        {"https://notlinkedin.com/jobs", employer},
        {"https://myindeed.com/", employer},
        {"https://fakelever.co/", employer},
        // One domain per board: country domains are other sites.
        {"https://linkedin.de/jobs", employer},
        {"https://www.linkedin.com.evil.example/", employer},
        // Hosts the parser does not lower-case are still recognised.
        {"custom://WWW.LinkedIn.COM/path", linkedin},
        {"HTTPS://Boards.Greenhouse.IO/acme", greenhouse},
        {"https://careers.example.com/jobs/1", employer},
        {"https://192.168.1.10/jobs", employer},
        {"https://[::1]/jobs", employer},
        {"mailto:jobs@linkedin.com", employer},
        {"", employer},
        {"not a web address", employer},
        {"https://exa mple.com/", employer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(classify_job_board(c.address), c.expected);
    }
}

}  // namespace
}  // namespace tovik::jobs
