// Command inputs of the hosted marketplace and the task library: acquisitions with their
// sandbox price, publishing, website approvals, reports, moderation decisions,
// submissions and packs.
#include <gtest/gtest.h>

#include "records/group_three_rows.h"
#include "records/marketplace/marketplace_inputs.h"
#include "records/marketplace/marketplace_request_inputs.h"
#include "records/marketplace/task_library_inputs.h"

namespace tovik::records {
namespace {

constexpr const char* acquisition_keys =
    ", expected one of `price`, `releaseId`, `packageId`, `version`, `digest`, `licenseDigest`, `accountId`";

TEST(GroupThreeMarketplaceInputs, GenericCases) {
    expect_generic_cases<Acquisition>(
        R"({"price":{"amount":50,"currency":"usd","mode":"payment"},"releaseId":"rel","packageId":"pkg",)"
        R"("version":3,"digest":"d","licenseDigest":"l","accountId":"acc"})");
    expect_generic_cases<PublishMarketplaceTaskInput>(
        R"({"setupNotes":"n","workerId":"w","packageId":"p","expectedVersion":2,"releaseNotes":"r","name":"Task",)"
        R"("summary":"s","category":"c"})");
    expect_generic_cases<ApprovalInput>(
        R"({"taskId":"t","additionalOrigins":["https://b.example","https://a.example"],"expectedReviewDigest":"d","confirmed":true})");
}

TEST(GroupThreeMarketplaceInputs, Acquisition) {
    const std::string release =
        R"("releaseId":"rel","packageId":"pkg","version":3,"digest":"d","licenseDigest":"l","accountId":"acc")";
    expect_rows<Acquisition>({
        {"extra offer", "{" + release + R"(,"offer":1})", std::string("unknown field `offer`") + acquisition_keys},
        {"note", "{" + release + R"(,"note":"x"})", std::string("unknown field `note`") + acquisition_keys},
        {"negative version", R"({"version":-1})", "invalid value: integer `-1`, expected u32"},
        {"version beyond u32", R"({"version":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {"whole float version", R"({"version":3.0})", "invalid type: floating point `3.0`, expected u32"},
        {"without price", "{" + release + "}", reads},
        {"null price", R"({"price":null,)" + release + "}", reads},
        {"price as text", R"({"price":"50",)" + release + "}", "invalid type: string \"50\", expected struct SandboxPrice"},
        {"price by position", R"({"price":[50,"usd","payment"],)" + release + "}", reads},
        {"price with label", R"({"price":{"amount":50,"currency":"usd","mode":"m","label":"x"},)" + release + "}",
         "unknown field `label`, expected one of `amount`, `currency`, `mode`"},
        {"fractional amount", R"({"price":{"amount":0.5,"currency":"usd","mode":"m"},)" + release + "}",
         "invalid type: floating point `0.5`, expected u32"},
        {"empty object", "{}", "missing field `releaseId`"},
        {"empty array", "[]", "invalid length 1, expected struct Acquisition with 7 elements"},
        {"one element", "[null]", "invalid length 1, expected struct Acquisition with 7 elements"},
        {"array without price", R"([null,"rel","pkg",3,"d","l","acc"])", reads},
    });
    EXPECT_FALSE(read_ok<Acquisition>("{" + release + "}").price.has_value());
    auto priced = read_ok<Acquisition>(R"({"price":[50,"usd","payment"],)" + release + "}");
    ASSERT_TRUE(priced.price.has_value());
    EXPECT_EQ(priced.price->amount, 50u);
    EXPECT_EQ(priced.price->mode, "payment");
}

TEST(GroupThreeMarketplaceInputs, PublishingAndApprovals) {
    expect_rows<PublishMarketplaceTaskInput>({
        {"worker only", R"({"workerId":"w"})", reads},
        {"extra key", R"({"workerId":"w","tags":[]})", reads},
        {"empty object", "{}", "missing field `workerId`"},
        {"seven elements", R"([null,"w",null,null,null,null,null])",
         "invalid length 7, expected struct PublishMarketplaceTaskInput with 8 elements"},
        {"null expected version", R"({"workerId":"w","expectedVersion":null})", reads},
        {"negative expected version", R"({"workerId":"w","expectedVersion":-1})", "invalid value: integer `-1`, expected u32"},
    });
    auto only_worker = read_ok<PublishMarketplaceTaskInput>(R"({"workerId":"w"})");
    EXPECT_FALSE(only_worker.setup_notes || only_worker.package_id || only_worker.expected_version ||
                 only_worker.release_notes || only_worker.name || only_worker.summary || only_worker.category);

    const std::string approval_keys =
        ", expected one of `taskId`, `additionalOrigins`, `expectedReviewDigest`, `confirmed`";
    expect_rows<ApprovalInput>({
        {"null origins", R"({"taskId":"t","additionalOrigins":null,"expectedReviewDigest":"d","confirmed":true})",
         "invalid type: null, expected a sequence"},
        {"no origins", R"({"taskId":"t","additionalOrigins":[],"expectedReviewDigest":"d","confirmed":true})", reads},
        {"confirmed as text", R"({"taskId":"t","additionalOrigins":[],"expectedReviewDigest":"d","confirmed":"yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {"extra key", R"({"taskId":"t","additionalOrigins":[],"expectedReviewDigest":"d","confirmed":true,"x":1})",
         "unknown field `x`" + approval_keys},
    });
    auto twice = read_ok<ApprovalInput>(
        R"({"taskId":"t","additionalOrigins":["https://b.example","https://a.example","https://b.example"],)"
        R"("expectedReviewDigest":"d","confirmed":true})");
    EXPECT_EQ(twice.additional_origins,
              (std::vector<std::string>{"https://b.example", "https://a.example", "https://b.example"}));
}

// Reports, decisions, submissions and packs: the forms these commands' readers share
// with the marketplace service client.
TEST(GroupThreeMarketplaceInputs, ReportsDecisionsSubmissionsAndPacks) {
    expect_rows<ReportInput>({
        {"empty object", "{}", "missing field `accountId`"},
        {"without reason", R"({"accountId":"a","requestId":"q","releaseId":"r","digest":"d"})", "missing field `reason`"},
    });
    const std::string decision = R"("acc","release","rel","pending",null,"rd","take_down","why")";
    expect_rows<Decision>({
        {"without review flags", R"({"accountId":"a","kind":"release","targetId":"t","expectedStatus":"pending",)"
                                 R"("reviewedDigest":"rd","decision":"take_down","reason":"r"})", reads},
        {"nine elements", "[null," + decision + "]", reads},
        {"eight elements", R"([null,"acc","release","rel","pending",null,"rd","take_down"])",
         "invalid length 8, expected struct Decision with 12 elements"},
        {"empty array", "[]", "invalid length 1, expected struct Decision with 12 elements"},
    });
    auto decided = read_ok<Decision>("[null," + decision + "]");
    EXPECT_FALSE(decided.content_reviewed || decided.rights_reviewed || decided.tested);

    expect_rows<SubmissionInput>({
        {"five elements", R"(["a","p",1,"d","MIT"])", "invalid length 6, expected struct SubmissionInput with 8 elements"},
        {"seven elements", R"(["a","p",1,"d","MIT",null,null])", "invalid length 7, expected struct SubmissionInput with 8 elements"},
        {"eight elements", R"(["a","p",1,"d","MIT",null,null,0])", reads},
    });
    expect_rows<SaveMarketplacePackInput>({
        {"eight elements", R"([null,"Pack","s","c",null,null,null,[["pkg",1],{"packageId":"q","packageVersion":2}]])", reads},
        {"seven elements", R"([null,"Pack","s","c",null,null,null])",
         "invalid length 7, expected struct SaveMarketplacePackInput with 8 elements"},
        {"item short", R"([null,"Pack","s","c",null,null,null,[["pkg"]]])",
         "invalid length 1, expected struct MarketplacePackItemReference with 2 elements"},
    });
}

}  // namespace
}  // namespace tovik::records
