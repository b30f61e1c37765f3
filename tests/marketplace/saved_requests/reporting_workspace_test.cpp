// The reporting workspace through the dispatcher against the stand-in: the user's reports
// at the service beside the saved report requests of this account on this device.

#include <gtest/gtest.h>

#include "service_fixture.h"

namespace tovik::marketplace::testing {
namespace {

using nlohmann::json;

class ReportingWorkspace : public MarketplaceWorkTest {};

TEST_F(ReportingWorkspace, ListsTheServicesReportsAndTheSavedRequests) {
    answer_me(false);
    service.on("GET", "/v1/me/reports", {json_reply(R"({"items":[{"id":"rep-1"}],"nextCursor":"p2"})"),
                                         json_reply(R"({"items":"none"})")});
    sql("INSERT INTO task_marketplace_report_requests(request_key,connection_id,account_id,input_json,created_at) "
        "VALUES(?1,?2,'acct-1','{\"releaseId\":\"rel-1\"}',5)",
        std::string(64, 'a'), client->connection_id());
    sql("INSERT INTO task_marketplace_report_requests(request_key,connection_id,account_id,input_json,created_at) "
        "VALUES(?1,?2,'acct-2','{}',6)",
        std::string(64, 'b'), client->connection_id());
    json workspace = ok("marketplace_reporting_workspace");
    EXPECT_EQ(workspace["account"]["accountId"], "acct-1");
    EXPECT_EQ(workspace["items"][0]["id"], "rep-1");
    EXPECT_EQ(workspace["nextCursor"], "p2");
    ASSERT_EQ(workspace["requests"].size(), 1u);
    EXPECT_EQ(workspace["requests"][0]["input"]["releaseId"], "rel-1");
    EXPECT_TRUE(workspace["requestCursor"].is_null());
    EXPECT_EQ(refusal("marketplace_reporting_workspace"), "Your report history could not be read.");
    // The service's own sentence reaches the page unchanged.
    service.on("GET", "/v1/me/reports", {json_reply(R"({"error":{"code":"forbidden"}})", 403)});
    EXPECT_EQ(refusal("marketplace_reporting_workspace"),
              "This account cannot access the requested marketplace content.");
}

}  // namespace
}  // namespace tovik::marketplace::testing
