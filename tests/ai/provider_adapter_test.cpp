/*
 * Sends provider requests over HTTP to a StubProvider and checks both ends: the request the stub
 * recorded and the outcome handed to the caller. One flag on the endpoint selects the OpenAI or
 * the Anthropic format, and the same entry point, call_provider_adapter, serves both. In the
 * fixture's tests the stub's reply is set before the call, and stays in force for later calls
 * until it is replaced. The failure tests fix the category, the retry advice and the wording, and
 * several check that the key does not show up in messages.
 */
#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "ai/provider_adapter.h"
#include "stub_provider.h"

namespace tovik::ai {
namespace {

using nlohmann::json;
using testing::StubProvider;

// The distinctive text makes a leak easy to find: tests search failure messages for the whole key
// or its opening characters.
constexpr const char* k_test_key = "sk-test-7f3a9c2e-never-shown";

// The base request that tests adjust. Title is given before price, but nlohmann::json keeps object
// keys sorted, so the sent text has price first. The maxLength in the schema matters to the
// Anthropic test, where it has to be moved into the description.
ProviderAdapterRequest structured_request(const char* model) {
    ProviderAdapterRequest request;
    request.model = model;
    request.instructions = "Summarise the listing.";
    request.input = json{{"title", "Bike"}, {"price", 120}};
    request.output_schema = json::parse(
        R"({"type":"object","properties":{"summary":{"type":"string","maxLength":200,"description":"Short"}},"required":["summary"],"additionalProperties":false})");
    request.timeout_ms = 5000;
    request.max_output_tokens = 600;
    return request;
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own stub,
// and replies or recorded requests do not carry over.
class ProviderAdapterTest : public ::testing::Test {
protected:
    StubProvider stub;

    ProviderEndpoint endpoint(bool anthropic) const { return {k_test_key, stub.base_address(), anthropic}; }

    ProviderCallOutcome call(bool anthropic, ProviderAdapterRequest request) {
        return call_provider_adapter(endpoint(anthropic), request);
    }
};

// On a success this records a test failure and returns an empty ProviderFailure, so the test runs
// on and its later checks fail instead of throwing.
ProviderFailure failure_of(const ProviderCallOutcome& outcome) {
    if (auto* failure = std::get_if<ProviderFailure>(&outcome))
        return *failure;
    ADD_FAILURE() << "expected a failure";
    return {};
}

// Puts the category and message of an unexpected failure into the report, so the cause can be read
// without a debugger.
ProviderSuccess success_of(const ProviderCallOutcome& outcome) {
    if (auto* success = std::get_if<ProviderSuccess>(&outcome))
        return *success;
    ADD_FAILURE() << "expected success, got " << std::get<ProviderFailure>(outcome).category << ": "
                  << std::get<ProviderFailure>(outcome).message;
    return {};
}

TEST_F(ProviderAdapterTest, OpenAiRequestIsOnePostToResponsesWithTheBearerKeyAndAnOrderedBody) {
    // The model's answer is JSON held inside a JSON string, so the adapter must parse twice: the
    // envelope, then the text. The reported cost of 0 must come through as a known zero and not as
    // a missing cost.
    stub.reply({200, R"({"id":"resp_1","output":[{"type":"message","content":[{"type":"output_text","text":"{\"summary\":\"ok\"}"}]}],"usage":{"input_tokens":12,"output_tokens":3,"input_tokens_details":{"cached_tokens":2},"cost_usd":0}})"});
    ProviderAdapterRequest request = structured_request("gpt-5.6-terra");
    const ProviderSuccess success = success_of(call(false, request));
    EXPECT_EQ(success.output, json({{"summary", "ok"}}));
    EXPECT_EQ(success.provider_response_id, "resp_1");
    EXPECT_EQ(success.usage.input_tokens, 12u);
    EXPECT_EQ(success.usage.cached_tokens, 2u);
    EXPECT_EQ(success.usage.actual_cost_usd, 0.0);
    // The reply holds no request count, so this 1 is the adapter's own.
    EXPECT_EQ(success.usage.requests, 1u);

    // The second call reuses the same reply; its outcome is ignored because only the request it
    // sends matters here.
    request.reasoning_effort = "none";
    (void)call(false, request);
    auto seen = stub.requests();
    // Two calls must leave exactly two requests, which also shows that the adapter does not repeat
    // a call by itself.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v1/responses");
    EXPECT_EQ(seen[0].headers["authorization"], std::string("Bearer ") + k_test_key);
    EXPECT_EQ(seen[0].headers["content-type"], "application/json");
    EXPECT_FALSE(seen[0].headers.contains("anthropic-version"));
    // Compared as exact text, which works because keys are sorted at every level. The instructions
    // travel as the developer message and the input as a JSON string in the user message. With no
    // effort set, there is no "reasoning" key at all.
    EXPECT_EQ(seen[0].body,
              R"({"input":[{"content":[{"text":"Summarise the listing.","type":"input_text"}],"role":"developer"},)"
              R"({"content":[{"text":"{\"price\":120,\"title\":\"Bike\"}","type":"input_text"}],"role":"user"}],)"
              R"("max_output_tokens":600,"model":"gpt-5.6-terra","text":{"format":{"name":"tovik_structured_result",)"
              R"("schema":{"additionalProperties":false,"properties":{"summary":{"description":"Short","maxLength":200,"type":"string"}},"required":["summary"],"type":"object"},)"
              R"("strict":true,"type":"json_schema"}}})");
    // An effort of "none" is a value to send, not a reason to leave the key out. Sorting places it
    // directly before "text".
    EXPECT_NE(seen[1].body.find(R"("reasoning":{"effort":"none"},"text")"), std::string::npos);
}

TEST_F(ProviderAdapterTest, AnthropicRequestCarriesTheVersionHeaderEffortAndAPreparedSchema) {
    // The thinking block must be skipped and the two text blocks joined in order: {"summary": and
    // "ok"} are each unreadable alone but form one object together.
    stub.reply({200, R"({"id":"msg_1","type":"message","role":"assistant","model":"claude-sonnet-5-5","stop_reason":"end_turn",)"
                     R"("content":[{"type":"thinking","thinking":"x"},{"type":"text","text":"{\"summary\":"},{"type":"text","text":"\"ok\"}"}],)"
                     R"("usage":{"input_tokens":10,"output_tokens":4,"cache_read_input_tokens":1}})"});
    ProviderAdapterRequest request = structured_request("claude-sonnet-5-5");
    request.reasoning_effort = "high";
    const ProviderSuccess success = success_of(call(true, request));
    EXPECT_EQ(success.output, json({{"summary", "ok"}}));
    // The reply's cache-read count of 1 does not appear as cached_tokens, and the cost is marked
    // unknown, a mark for which price_ai_usage gives no price.
    EXPECT_TRUE(success.usage.cost_unknown);
    EXPECT_FALSE(success.usage.cached_tokens);

    auto seen = stub.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/v1/messages");
    EXPECT_EQ(seen[0].headers["anthropic-version"], "2026-10-21");
    EXPECT_EQ(seen[0].headers["authorization"], std::string("Bearer ") + k_test_key);
    // Here the instructions become "system" and the token limit "max_tokens". The schema loses its
    // maxLength key and the limit is written into the description instead: "Short" becomes "Short
    // Required constraints: maxLength 200." The model is still told of the bound, but the schema
    // no longer enforces it.
    EXPECT_EQ(seen[0].body,
              R"({"max_tokens":600,"messages":[{"content":"{\"price\":120,\"title\":\"Bike\"}","role":"user"}],)"
              R"("model":"claude-sonnet-5-5","output_config":{"effort":"high","format":{"schema":{"additionalProperties":false,)"
              R"("properties":{"summary":{"description":"Short Required constraints: maxLength 200.","type":"string"}},)"
              R"("required":["summary"],"type":"object"},"type":"json_schema"}},"service_tier":"standard_only",)"
              R"("system":"Summarise the listing.","thinking":{"type":"between_tools"}})");
}

TEST_F(ProviderAdapterTest, StatusesOutsideSuccessAreClassifiedAndWordedByCategoryNeverByTheProvider) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* category;
        bool retryable;
    };
    // The status is not always enough. A 429 is retryable as a rate limit but not when its code
    // says the quota is used up, and a 400 can mean exhausted credit. On a 503 the same quota code
    // is ignored and the failure stays transient. The 401 body quotes part of a key, to prove that
    // provider text is not passed on.
    const Case cases[] = {
        {"401", 401, R"({"error":{"message":"Incorrect API key sk-test-7f3a"}})", "invalid_credentials", false},
        {"404", 404, R"({"error":{"type":"not_found_error"}})", "provider_request_failure", false},
        {"408", 408, "", "timeout", true},
        {"429 rate limit", 429, R"({"error":{"code":"rate_limit_exceeded"}})", "rate_limit", true},
        {"429 quota exhausted", 429, R"({"error":{"code":"insufficient_quota"}})", "provider_quota", false},
        {"400 credit balance", 400, R"({"error":{"type":"credit_balance_exhausted"}})", "credit_balance_exhausted", false},
        {"503", 503, R"({"error":{"code":"insufficient_quota"}})", "transient_provider_failure", true},
        {"301 not followed", 301, "", "provider_request_failure", false},
    };
    // Both formats go through the whole table, so the classification has to be the same for either
    // provider.
    for (bool anthropic : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (anthropic ? " anthropic" : " openai"));
            // The redirect points to a port where no answer is expected. If it were followed, the
            // failure would no longer carry status 301, so the status check below also proves that
            // the adapter stays put.
            stub.reply({c.status, c.body, StubProvider::Mode::Answer,
                        c.status == 301 ? std::vector<std::pair<std::string, std::string>>{{"Location", "http://127.0.0.1:1/"}}
                                        : std::vector<std::pair<std::string, std::string>>{}});
            const ProviderFailure failure = failure_of(call(anthropic, structured_request("m")));
            EXPECT_EQ(failure.category, c.category);
            EXPECT_EQ(failure.retryable, c.retryable);
            EXPECT_EQ(failure.http_status, c.status);
            EXPECT_FALSE(failure.usage);
            EXPECT_EQ(failure.message.find("sk-test"), std::string::npos);
            EXPECT_EQ(failure.message.find("Incorrect"), std::string::npos);
        }
    }
    // No new reply is set, so the stub repeats the last one, the 301. Its message is the general
    // sentence for a rejected request.
    EXPECT_EQ(failure_of(call(false, structured_request("m"))).message,
              "The provider rejected the request. Check the model and request settings before retrying.");
}

TEST_F(ProviderAdapterTest, ReadableAnswersThatCannotBeUsedAreFailuresThatKeepTheirUsage) {
    struct Case {
        const char* name;
        bool anthropic;
        const char* body;
        const char* category;
        const char* message;
        bool retryable;
        bool has_usage;
        const char* raw_text;  // nullptr: none
    };
    // The head is an unfinished object ending in a comma; each variant adds its stop reason and
    // closes the brace. All of them report 5 input tokens, the figure the loop checks. The table
    // keeps c_str() pointers into these strings, so they must be declared before it and stay
    // unchanged.
    const std::string claude_head = R"({"type":"message","role":"assistant","model":"claude-sonnet-5-5","usage":{"input_tokens":5},)";
    const std::string max_tokens = claude_head + R"("stop_reason":"max_tokens"})";
    const std::string refusal = claude_head + R"("stop_reason":"refusal"})";
    const std::string tool_use = claude_head + R"("stop_reason":"tool_use"})";
    const std::string no_text = claude_head + R"("stop_reason":"end_turn","content":[]})";
    // The request names model "m", yet replies from claude-sonnet-5-5 get as far as their stop
    // reason. This one, with "-x" added, must be refused, so a match on the beginning of the name
    // is not enough.
    const std::string longer_model =
        R"({"type":"message","role":"assistant","model":"claude-sonnet-5-5-x","stop_reason":"end_turn","usage":{"input_tokens":5}})";
    // Usage is lost only when the envelope itself cannot be parsed. For OpenAI the raw text is the
    // whole body, or just the inner text when that is the part that is not JSON; for Claude none
    // is kept. Reaching the output limit and a refusal are not retryable, since the same request
    // would probably end the same way.
    const Case cases[] = {
        {"openai malformed JSON", false, "{not json", "malformed_response", "OpenAI returned malformed JSON", true, false,
         "{not json"},
        {"claude malformed JSON", true, "{not json", "malformed_response", "Claude returned malformed JSON", true, false,
         nullptr},
        {"openai no output text", false, R"({"usage":{"input_tokens":5},"output":[]})", "incomplete_response",
         "OpenAI returned no structured text output", true, true, R"({"usage":{"input_tokens":5},"output":[]})"},
        {"openai output not JSON", false,
         R"({"usage":{"input_tokens":5},"output":[{"content":[{"type":"output_text","text":"plain words"}]}]})",
         "malformed_response", "OpenAI structured output was not valid JSON", true, true, "plain words"},
        {"claude other model", true, longer_model.c_str(), "malformed_response",
         "Claude returned an unexpected message or model.", true, true, nullptr},
        {"claude max tokens", true, max_tokens.c_str(), "output_limit",
         "Claude reached the step\u2019s output limit. Shorten the requested result or adjust the step.", false, true,
         nullptr},
        {"claude refusal", true, refusal.c_str(), "provider_refusal",
         "Claude declined this request. Review the input before trying again.", false, true, nullptr},
        {"claude tool use", true, tool_use.c_str(), "incomplete_response", "Claude did not finish this step.", true, true,
         nullptr},
        {"claude no text", true, no_text.c_str(), "malformed_response", "Claude returned unreadable structured output.",
         true, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub.reply({200, c.body});
        const ProviderFailure failure = failure_of(call(c.anthropic, structured_request("m")));
        EXPECT_EQ(failure.category, c.category);
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.retryable, c.retryable);
        EXPECT_EQ(failure.http_status, 200);
        // Fatal on a mismatch, because the next check reads through the optional and must not do
        // so when it is empty.
        ASSERT_EQ(failure.usage.has_value(), c.has_usage);
        if (c.has_usage) {
            EXPECT_EQ(failure.usage->input_tokens, 5u);
        }
        EXPECT_EQ(failure.raw_provider_text, c.raw_text ? std::optional<std::string>(c.raw_text) : std::nullopt);
    }
}

TEST_F(ProviderAdapterTest, AStalledOrSilentProviderEndsAsATimeoutWithinTheDeadline) {
    for (StubProvider::Mode mode : {StubProvider::Mode::StallBody, StubProvider::Mode::NeverAnswer}) {
        SCOPED_TRACE(mode == StubProvider::Mode::StallBody ? "stalled body" : "never answers");
        // Received in full, this body would be readable JSON, as leading blanks are allowed. A
        // timeout without a status therefore comes from the delivery and not from the content.
        stub.reply({200, std::string(200, ' ') + "{}", mode});
        ProviderAdapterRequest request = structured_request("m");
        request.timeout_ms = 1500;
        // The steady clock is not moved by changes to the system time, so the measured span can be
        // relied on.
        const auto started = std::chrono::steady_clock::now();
        const ProviderFailure failure = failure_of(call(false, request));
        const auto elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(failure.category, "timeout");
        EXPECT_TRUE(failure.retryable);
        EXPECT_FALSE(failure.http_status);
        // Far above the 1.5 second limit, to leave room for a slow machine while still catching a
        // call that ignores its deadline.
        EXPECT_LT(elapsed, std::chrono::seconds(10));
        EXPECT_EQ(failure.message.find(k_test_key), std::string::npos);
    }
}

TEST_F(ProviderAdapterTest, TheDeadlineMessageRoundsTheTimeoutUpToWholeSeconds) {
    stub.reply({200, "{}", StubProvider::Mode::NeverAnswer});
    ProviderAdapterRequest request = structured_request("m");
    // 1500 ms is 1.5 seconds, which must be worded as 2; cutting off the fraction would claim 1
    // second, less than the time really allowed.
    request.timeout_ms = 1500;
    const ProviderFailure failure = failure_of(call(true, request));
    // Either clock may fire first: the deadline's sentence or libcurl's own time-out text.
    if (failure.message.starts_with("Claude")) {
        EXPECT_EQ(failure.message, "Claude did not finish within 2 seconds");
    }
    // Holds whichever clock fired, so it stays outside the condition.
    EXPECT_EQ(failure.category, "timeout");
}

TEST(ProviderAdapterTransportTest, AnUnreachableProviderIsUnavailableAndRetryable) {
    int port;
    {
        // The stub is created just to obtain a port that was free. It is destroyed at the end of
        // the block, so nothing should be listening there when the call is made; port is declared
        // outside to outlive it.
        StubProvider closed;
        // Skips the 17 characters of scheme, loopback host and colon. std::stoi then stops at the
        // first character that is not a digit, so a path after the port does no harm.
        port = std::stoi(closed.base_address().substr(17));
    }
    ProviderEndpoint endpoint{k_test_key, "http://127.0.0.1:" + std::to_string(port) + "/v1", false};
    const ProviderFailure failure = failure_of(call_provider_adapter(endpoint, structured_request("m")));
    // A refused connection has its own category, apart from a timeout, though both may be retried.
    EXPECT_EQ(failure.category, "provider_unavailable");
    EXPECT_TRUE(failure.retryable);
    EXPECT_EQ(failure.message.find(k_test_key), std::string::npos);
}

TEST_F(ProviderAdapterTest, AnAnswerBeyondTheBodyBoundIsRefusedWithoutReadingItAll) {
    // Nine mebibytes, 9437184 bytes, exceed the adapter's bound. A short body of the same letters
    // would be malformed JSON with its text kept; here the size decides first, so the category
    // differs and no raw text is held.
    stub.reply({200, std::string(9 * 1024 * 1024, 'x')});
    const ProviderFailure failure = failure_of(call(false, structured_request("m")));
    EXPECT_EQ(failure.category, "provider_unavailable");
    EXPECT_FALSE(failure.raw_provider_text);
}

}  // namespace
}  // namespace tovik::ai
