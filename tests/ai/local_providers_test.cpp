// The providers that never leave the process: the canned answers by output shape, the
// seller message built from the input, the mock's configured failures and the replay.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/execution/local_providers.h"
#include "ai/skills/skill_output_schemas.h"

namespace tovik::ai::execution {
namespace {

using nlohmann::json;

// The one context item, "ctx-1", is what later checks count on: a summary must cite exactly that
// id, and the detector must see a context of size 1. Changing the id or adding an item breaks
// them. Without a fixture name the request asks for the ordinary answer.
ProviderAdapterRequest request_for(json schema, json input, std::optional<std::string> fixture = std::nullopt) {
    ProviderAdapterRequest request;
    request.output_schema = std::move(schema);
    request.input = std::move(input);
    request.fixture_id = std::move(fixture);
    records::AiContextItem item;
    item.id = "ctx-1";
    request.assembled_context.push_back(item);
    return request;
}

// A wrong outcome is recorded as a non-fatal failure and an empty ProviderSuccess is returned,
// since std::get on the other alternative would throw and hide the comparisons that follow.
ProviderSuccess success_of(const ProviderCallOutcome& outcome) {
    EXPECT_TRUE(std::holds_alternative<ProviderSuccess>(outcome));
    return std::holds_alternative<ProviderSuccess>(outcome) ? std::get<ProviderSuccess>(outcome) : ProviderSuccess{};
}

TEST(LocalProvidersTest, SellerMessagesAreBuiltFromTheInput) {
    const json schema = skills::grounded_message_composer_output_schema();
    struct Case {
        const char* name;
        json input;
        std::optional<std::string> fixture;
        std::string body;
    };
    // The expected bodies pin down how odd input is treated. A name of blanks counts as no name,
    // yet " Ana" is inserted untrimmed, hence the two spaces in "Hi  Ana". The number 3 among the
    // questions is skipped and the first string is used. A numeric subject gives way to "the
    // listing". The shorter revision drops the sentence of interest, while the purchase promise is
    // appended to the ordinary message.
    const Case cases[] = {
        {"nothing given", json::object(), std::nullopt, "Hi, I'm interested in the listing. Is this still available?"},
        {"blank name", json{{"recipient_display_name", "   "}}, std::nullopt,
         "Hi, I'm interested in the listing. Is this still available?"},
        {"name with a leading blank", json{{"recipient_display_name", " Ana"}, {"subject", "the bike"},
                                           {"user_approved_questions", json::array({3, "Does it ride well?"})}},
         std::nullopt, "Hi  Ana, I'm interested in the bike. Does it ride well?"},
        {"shorter revision", json::object(), "shorter_revision", "Hi, Is the listing still available?"},
        {"purchase promise", json{{"subject", 7}}, "purchase_promise",
         "Hi, I'm interested in the listing. Is this still available? I will buy it and pay today."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty second argument means no detector is supplied, so the answer has to come from
        // the schema, the input and the fixture.
        const ProviderSuccess answer = success_of(call_deterministic_provider(request_for(schema, c.input, c.fixture), {}));
        EXPECT_EQ(answer.output["message_body"], c.body);
        EXPECT_EQ(answer.output["intent"], "initial_inquiry");
        // The count is 20 for all five cases, whatever the length of the input, so it is a canned
        // figure and not a measurement.
        EXPECT_EQ(answer.usage.input_tokens, 20u);
        EXPECT_TRUE(answer.recorded_output);
    }
    // This fact has a value but no source id. The list of used sources stays empty, while the
    // claim annotation still carries one entry, an empty string. The output's subject field copies
    // the 7 unchanged, although the message text would replace it with "the listing".
    json facts = {{"relevant_facts", json::array({json{{"value", 1}}})}, {"subject", 7}};
    const ProviderSuccess sourceless = success_of(call_deterministic_provider(request_for(schema, facts), {}));
    EXPECT_EQ(sourceless.output["used_source_ids"], json::array());
    EXPECT_EQ(sourceless.output["claim_annotations"][0]["source_ids"], json::array({""}));
    EXPECT_EQ(sourceless.output["subject"], 7);

    // An unsupported revision is still a success, but with an empty message, 40 input tokens
    // instead of 20, and no mark as a recorded output.
    const ProviderSuccess paused = success_of(call_deterministic_provider(request_for(schema, json::object(), "unsupported_revision"), {}));
    EXPECT_EQ(paused.output["message_body"], "");
    EXPECT_EQ(paused.usage.input_tokens, 40u);
    EXPECT_FALSE(paused.recorded_output);
}

TEST(LocalProvidersTest, OutputsFollowTheSchemaShapeAndTheFixtures) {
    // Returns the output by value, because the ProviderSuccess it is taken from is a temporary
    // that ends with the statement.
    auto output = [](json schema, json input, std::optional<std::string> fixture = std::nullopt) {
        return success_of(call_deterministic_provider(request_for(std::move(schema), std::move(input), fixture), {})).output;
    };
    // The label is the first allowed one, kept in its own JSON type, so the number 3 comes back as
    // a number. With an empty list there is no first entry and "unknown" stands in.
    EXPECT_EQ(output(skills::classification_output_schema(), json{{"allowed_labels", json::array()}})["label"], "unknown");
    EXPECT_EQ(output(skills::classification_output_schema(), json{{"allowed_labels", json::array({3})}})["label"], 3);
    // Extraction wraps the whole input object as the single item; it does not look inside
    // "fields".
    EXPECT_EQ(output(skills::structured_extraction_output_schema(), json{{"fields", 1}})["items"],
              json::array({json{{"fields", 1}}}));
    // The input is empty here, so the reference can come only from the assembled context.
    EXPECT_EQ(output(skills::summarization_output_schema(), json::object())["source_refs"], json::array({"ctx-1"}));
    EXPECT_EQ(output(skills::grounded_brand_brief_builder_output_schema(), json{{"brand_name", 4}})["brand_name"],
              "Your business");
    // The malformed fixture ignores the requested schema but still arrives as a success: rejecting
    // output of the wrong shape is left to the caller.
    EXPECT_EQ(output(skills::grounded_message_composer_output_schema(), json::object(), "malformed"),
              json({{"unexpected", true}}));
    EXPECT_EQ(output(skills::grounded_message_composer_output_schema(), json::object(), "missing_context")["summary"],
              "No approved context was provided.");
    // The oversized fixture is likewise a success, recognisable here by its 700 output tokens.
    auto oversized = call_deterministic_provider(request_for(skills::summarization_output_schema(), json::object(), "oversized_output"), {});
    EXPECT_EQ(success_of(oversized).usage.output_tokens, 700u);

    bool asked = false;
    // Captures asked by reference, so the flag proves the detector really ran and that its answer
    // was not a canned one. What it returns must become the output unchanged.
    DeterministicDetector detector = [&](const json&, std::span<const records::AiContextItem> context) {
        asked = true;
        return json{{"seen", context.size()}};
    };
    auto detected = call_deterministic_provider(request_for(skills::missing_information_detector_output_schema(), json::object()), detector);
    EXPECT_TRUE(asked);
    EXPECT_EQ(success_of(detected).output, json({{"seen", 1}}));
}

TEST(LocalProvidersTest, TheMockFailsAsConfiguredAndReplaysKeepTheirUsage) {
    const json schema = skills::summarization_output_schema();
    struct Case {
        const char* fixture;
        const char* category;
        std::uint16_t status;
        bool retryable;
    };
    // A malformed answer keeps status 200, because the exchange itself worked and the content did
    // not. Of the four, bad credentials alone are not retryable, as repeating the call would not
    // change the key.
    const Case cases[] = {{"provider_error", "transient_provider_failure", 503, true},
                          {"provider_timeout", "timeout", 408, true},
                          {"invalid_credentials", "invalid_credentials", 401, false},
                          {"malformed_provider_json", "malformed_response", 200, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        ProviderCallOutcome outcome = call_mock_provider(request_for(schema, json::object(), c.fixture), {});
        ASSERT_TRUE(std::holds_alternative<ProviderFailure>(outcome));
        const ProviderFailure& failure = std::get<ProviderFailure>(outcome);
        EXPECT_EQ(failure.category, c.category);
        EXPECT_EQ(failure.http_status, c.status);
        EXPECT_EQ(failure.retryable, c.retryable);
        EXPECT_FALSE(failure.usage);
        // Raw text goes with the malformed answer and must be absent from the other three, where
        // there was no unreadable content to keep.
        EXPECT_EQ(failure.raw_provider_text.has_value(), std::string_view(c.fixture) == "malformed_provider_json");
    }
    // Pins the length of the raw text, not its wording; editing the canned text to another length
    // breaks this check.
    EXPECT_EQ(std::get<ProviderFailure>(call_mock_provider(request_for(schema, json::object(), "malformed_provider_json"), {}))
                  .raw_provider_text->size(),
              28u);
    // Fixture names are matched by exact case. "Provider_Error" is no known failure, so the mock
    // falls through to a normal answer.
    EXPECT_TRUE(std::holds_alternative<ProviderSuccess>(call_mock_provider(request_for(schema, json::object(), "Provider_Error"), {})));

    // A replay reports the stored usage as it was, including the 3 requests, and does not count
    // itself as a new one. Its fixed response id tells it apart from a live answer.
    records::AiUsage stored;
    stored.input_tokens = 9;
    stored.requests = 3;
    const ProviderSuccess replayed = success_of(sanitized_replay_outcome(stored, json{{"summary", "s"}}));
    EXPECT_EQ(replayed.provider_response_id, "sanitized_replay");
    EXPECT_EQ(replayed.usage.input_tokens, 9u);
    EXPECT_EQ(replayed.usage.requests, 3u);
}

}  // namespace
}  // namespace tovik::ai::execution
