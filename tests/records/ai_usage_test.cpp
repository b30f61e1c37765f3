// What one AI call used: read back by key or by position, and written with every key,
// a non-finite amount as null.
#include <limits>

#include <gtest/gtest.h>

#include "records/ai/ai_usage.h"
#include "records/group_two_rows.h"

namespace tovik::records {
namespace {

// Serves both as input and as expected output, so its keys must stay in the writer's order and its
// numbers in the writer's spelling. It mixes a zero count (cachedTokens) with absent amounts
// (videoSeconds), which must remain 0 and null.
const std::string full_usage =
    R"({"inputTokens":1200,"outputTokens":300,"cachedTokens":0,"images":2,"audioSeconds":1.5,)"
    R"("videoSeconds":null,"embeddings":null,"requests":1,"estimatedCostUsd":0.0125,)"
    R"("actualCostUsd":0.01,"costUnknown":false})";

TEST(AiUsage, GenericCases) { expect_generic_cases<AiUsage>(full_usage); }

TEST(AiUsage, WrittenWithEveryKeyInOrder) {
    AiUsage usage;
    usage.requests = 2;
    usage.cost_unknown = true;
    expect_every_key_written(usage);
    EXPECT_EQ(write_text(usage),
              R"({"inputTokens":null,"outputTokens":null,"cachedTokens":null,"images":null,"audioSeconds":null,)"
              R"("videoSeconds":null,"embeddings":null,"requests":2,"estimatedCostUsd":null,"actualCostUsd":null,)"
              R"("costUnknown":true})");
    // Reading the text and writing it again must give the same characters, so a zero may not turn
    // into null on the way, nor a null into zero.
    EXPECT_EQ(write_text(value_of<AiUsage>(full_usage)), full_usage);
}

TEST(AiUsage, NonFiniteAmountsAreNullAndReadBackAbsent) {
    const double not_finite[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity()};
    for (double amount : not_finite) {
        SCOPED_TRACE(amount);
        // A fresh record for each amount. The finite 0.5 beside the two bad amounts shows that
        // null replaces only the value that cannot be written.
        AiUsage usage;
        usage.requests = 1;
        usage.estimated_cost_usd = amount;
        usage.audio_seconds = amount;
        usage.actual_cost_usd = 0.5;
        const std::string text = write_text(usage);
        EXPECT_NE(text.find(R"("audioSeconds":null,)"), std::string::npos) << text;
        EXPECT_NE(text.find(R"("estimatedCostUsd":null,"actualCostUsd":0.5,)"), std::string::npos) << text;
        nlohmann::json value = to_value(usage);
        EXPECT_TRUE(value["estimatedCostUsd"].is_null());
        EXPECT_TRUE(value["audioSeconds"].is_null());
        auto again = read_from_text<AiUsage>(text);
        // Stops the test here on a failed read, before the lines below look into a result that
        // holds no record.
        ASSERT_TRUE(again.has_value()) << again.error();
        // The round trip loses a distinction: an amount that was set to NaN or infinity comes back
        // as absent, because the text holds only null.
        EXPECT_FALSE(again->estimated_cost_usd.has_value());
        EXPECT_EQ(again->actual_cost_usd, std::optional<double>(0.5));
    }
}

TEST(AiUsage, Reading) {
    // Eleven values in the same order as the written keys: audio seconds is the fifth (2.5),
    // requests the eighth (3), and the cost flag the last.
    auto by_position = value_of<AiUsage>(R"([10,20,null,null,2.5,null,null,3,0.25,null,true])");
    EXPECT_EQ(by_position.input_tokens, std::optional<uint64_t>(10));
    EXPECT_EQ(by_position.output_tokens, std::optional<uint64_t>(20));
    EXPECT_EQ(by_position.audio_seconds, std::optional<double>(2.5));
    EXPECT_EQ(by_position.requests, 3u);
    EXPECT_EQ(by_position.estimated_cost_usd, std::optional<double>(0.25));
    EXPECT_TRUE(by_position.cost_unknown);

    // An unknown key is skipped whatever it holds. Keys are matched by exact case, so InputTokens
    // counts as unknown and its 5 does not reach input_tokens.
    auto least = value_of<AiUsage>(R"({"requests":0,"costUnknown":false,"note":{"x":[1]},"InputTokens":5})");
    EXPECT_FALSE(least.input_tokens.has_value());

    // Each row gives a label, the JSON, and either reads or the exact error. A whole number
    // outside the range is an invalid value, while a fraction is an invalid type. For requests the
    // range ends at 4294967295, so 4294967296 is the first one refused. The ten-value array has a
    // valid requests in eighth place and fails only because the cost flag is missing at the end.
    expect_value_rows<AiUsage>({
        {"only the two required keys", R"({"requests":1,"costUnknown":true})", reads},
        {"no requests", R"({"costUnknown":true})", "missing field `requests`"},
        {"no cost flag", R"({"requests":1})", "missing field `costUnknown`"},
        {"text", R"("abc")", "invalid type: string \"abc\", expected struct AiUsage"},
        {"ten values", "[null,null,null,null,null,null,null,1,null,null]",
         "invalid length 10, expected struct AiUsage with 11 elements"},
        {"negative tokens", R"({"inputTokens":-1,"requests":1,"costUnknown":false})",
         "invalid value: integer `-1`, expected u64"},
        {"fractional requests", R"({"requests":1.5,"costUnknown":false})",
         "invalid type: floating point `1.5`, expected u32"},
        {"requests beyond 32 bits", R"({"requests":4294967296,"costUnknown":false})",
         "invalid value: integer `4294967296`, expected u32"},
        {"cost as text", R"({"requests":1,"costUnknown":false,"actualCostUsd":"0.1"})",
         "invalid type: string \"0.1\", expected f64"},
    });
    // A repeated key can be seen only while reading text, since a parsed object keeps one value
    // per key. Column 24 is the closing quote of the second key: the opening brace takes column 1,
    // and the second "requests" runs from 15 to 24.
    expect_text_rows<AiUsage>({
        {"repeated key", R"({"requests":1,"requests":2,"costUnknown":false})",
         "duplicate field `requests` at line 1 column 24"},
    });
}

}  // namespace
}  // namespace tovik::records
