// A page of the AI request log: its lines with every key in place and the offset of
// the next page, null on the last one.
#include <limits>

#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/ai/ai_inspector_records.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

// Builds the log line that both tests write out: the first compares its whole text, the second
// puts two copies on a page. Duration, blocked policy layer and error category stay unset and so
// appear as null, while the cost-unknown flag keeps its default of false. A value changed here
// must also change in the expected text.
AiRequestLogEntry sample_entry() {
    AiRequestLogEntry entry;
    entry.id = "ai_request_1";
    entry.timestamp = 1700000000000;
    entry.skill_id = "summarization";
    entry.skill_version = 1;
    entry.prompt_id = "summarization.v1";
    entry.prompt_version = 2;
    entry.provider_id = "mock";
    entry.model_id = "mock-model";
    entry.routing_reason = "fixture";
    entry.status = "succeeded";
    entry.validation_outcome = "valid";
    entry.retry_count = 1;
    entry.estimated_cost_usd = 0.002;
    // JSON has no NaN, so an amount that is set but not finite is written as null, just like one
    // that was left unset.
    entry.actual_cost_usd = std::numeric_limits<double>::quiet_NaN();
    // The receipt gives basis first, yet the expected text has amountUsd first: a parsed JSON
    // object sorts its keys, while the line's own keys keep the record's order.
    entry.cost_receipt = json::parse(R"({"basis":"reported","amountUsd":0.001})").value();
    entry.provider_attempt_count = 2;
    entry.has_replay = true;
    entry.request_mode = "live";
    return entry;
}

TEST(AiInspectorRequestPage, LineWithEveryKey) {
    const AiRequestLogEntry entry = sample_entry();
    EXPECT_EQ(write_text(entry),
              R"({"id":"ai_request_1","timestamp":1700000000000,"skillId":"summarization","skillVersion":1,)"
              R"("promptId":"summarization.v1","promptVersion":2,"providerId":"mock","modelId":"mock-model",)"
              R"("routingReason":"fixture","status":"succeeded","validationOutcome":"valid","retryCount":1,)"
              R"("durationMs":null,"estimatedCostUsd":0.002,"actualCostUsd":null,"costUnknown":false,)"
              R"("costReceipt":{"amountUsd":0.001,"basis":"reported"},"providerAttemptCount":2,)"
              R"("blockedPolicyLayer":null,"errorCategory":null,"hasReplay":true,"requestMode":"live"})");
    expect_every_key_written(entry);
}

TEST(AiInspectorRequestPage, NextOffset) {
    EXPECT_EQ(write_text(AiInspectorRequestPage{}), R"({"items":[],"nextOffset":null})");
    AiInspectorRequestPage page;
    page.items = {sample_entry(), sample_entry()};
    // The second id differs so that the search below can tell the two lines apart and pin their
    // order.
    page.items[1].id = "ai_request_0";
    const std::string last = write_text(page);
    EXPECT_TRUE(last.starts_with(R"({"items":[{"id":"ai_request_1",)")) << last;
    EXPECT_NE(last.find(R"(},{"id":"ai_request_0",)"), std::string::npos);
    EXPECT_TRUE(last.ends_with(R"("requestMode":"live"}],"nextOffset":null})")) << last;
    // The page holds two lines but the offset is 50: the number is written as given, not counted
    // from the items.
    page.next_offset = 50;
    EXPECT_TRUE(write_text(page).ends_with(R"(}],"nextOffset":50})"));
    expect_every_key_written(page);
}

}  // namespace
}  // namespace tovik::records
