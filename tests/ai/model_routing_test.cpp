/*
 * Checks which provider and model a capability is routed to, and what the built-in catalogue says
 * about those models. Routing weighs the requested capability, any model selection, the policy,
 * the connected providers and an optional named provider, and yields either a decision or an error
 * sentence. The catalogue tests cover the data behind such choices: prices, limits and
 * capabilities.
 */
#include <gtest/gtest.h>

#include "ai/model_catalogue.h"
#include "ai/model_routing.h"

namespace tovik::ai {
namespace {

using Providers = std::set<std::string, std::less<>>;

// Flattens a decision into "provider model reason", plus " fallback" when one was used, and
// returns the error text in the same form. One string per case can then cover both results, but
// any change of wording in a reason or error breaks the table.
std::string routed(std::string_view capability, records::AiModelSelection selection, records::AiPolicy policy,
                   const Providers& available, std::optional<std::string> provider) {
    auto decision = route_ai_model(capability, selection, policy, available, provider);
    if (!decision)
        return decision.error();
    return decision->provider_id + " " + decision->model_id + " " + decision->reason +
           (decision->fallback_used ? " fallback" : "");
}

TEST(ModelRoutingTest, TheFirstAdmittedCandidateWins) {
    // Two policies for the table: one admits a single provider, the other a single model that the
    // catalogue does not hold. The second must leave no candidate, even with OpenAI connected.
    records::AiPolicy only_openai;
    only_openai.allowed_providers = {"openai"};
    records::AiPolicy only_unknown_model;
    only_unknown_model.allowed_models = {"gpt-9"};
    const Providers openai{"openai"};
    struct Case {
        const char* name;
        const char* capability;
        records::AiModelSelection selection;
        records::AiPolicy policy;
        Providers available;
        std::optional<std::string> provider;
        const char* expected;
    };
    // In the override case gpt-4.1-mini is passed over for lacking the capability, and gpt-5.6-sol
    // wins, flagged as a fallback because it was not the first choice. An empty provider set still
    // admits the mock but refuses OpenAI.
    const Case cases[] = {
        {"system default", "summarization", {}, {}, openai, "openai", "openai gpt-5.6-luna system capability default"},
        {"reasoning default", "reasoning", {}, {}, openai, std::nullopt,
         "openai gpt-5.6-terra system capability default"},
        {"override without the capability, then one with it", "reasoning", {"gpt-4.1-mini", "gpt-5.6-sol", {}, {}}, {},
         openai, std::nullopt, "openai gpt-5.6-sol task-specific override fallback"},
        {"claude cannot see", "vision", {}, {}, Providers{"anthropic"}, "anthropic",
         "No configured provider and model can satisfy this capability within the current policy"},
        {"mock needs no connection", "summarization", {}, {}, {}, "mock", "mock mock-v1 test provider requested"},
        {"image fallback to OpenAI", "image_generation", {}, only_openai, openai, std::nullopt,
         "openai gpt-image-2 compatible image fallback fallback"},
        {"provider not connected", "summarization", {}, {}, {}, "openai",
         "No configured provider and model can satisfy this capability within the current policy"},
        {"allowed model outside the catalogue", "summarization", {}, only_unknown_model, openai, std::nullopt,
         "No configured provider and model can satisfy this capability within the current policy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(routed(c.capability, c.selection, c.policy, c.available, c.provider), c.expected);
    }
}

TEST(ModelCatalogueTest, TokenPricesApplyOnlyToCurrentTokenPricedModels) {
    records::AiUsage usage;
    usage.input_tokens = 1000;
    usage.output_tokens = 500;
    // With prices per million tokens, 1000 input and 500 output tokens cost 0.007 when the input
    // price plus half the output price is 7.
    EXPECT_DOUBLE_EQ(price_ai_usage("claude-sonnet-5-5", usage).value(), 0.007);
    // A price of zero is a known price; the checks below expect no value at all, meaning the cost
    // cannot be told.
    EXPECT_EQ(price_ai_usage("mock-v1", usage), 0.0);
    EXPECT_FALSE(price_ai_usage("gemini-3.1-flash-image", usage));
    EXPECT_FALSE(price_ai_usage("gpt-image-2", usage));
    EXPECT_FALSE(price_ai_usage("no-such-model", usage));
    // The flag overrides the catalogue: the same model and counts gave a price above. It stays set
    // on the shared usage, so this check comes last.
    usage.cost_unknown = true;
    EXPECT_FALSE(price_ai_usage("claude-sonnet-5-5", usage));

    // Exact sizes, so adding or removing a catalogue entry has to be matched here.
    ASSERT_EQ(builtin_ai_model_catalog().size(), 13u);
    EXPECT_EQ(builtin_ai_adapters().size(), 6u);
    EXPECT_EQ(builtin_ai_capabilities().size(), 15u);
    const records::AiModel* mini = find_catalogue_model("gpt-4.1-mini");
    ASSERT_TRUE(mini);
    EXPECT_EQ(mini->context_limit, 1047576u);
    // Accepting images and being listed for "vision" are separate facts; this model has the first
    // without the second.
    EXPECT_TRUE(mini->image_input);
    EXPECT_EQ(std::ranges::count(mini->capabilities, "vision"), 0);
    // A model may lack an input token price and still have a context limit, so neither field may
    // be inferred from the other.
    EXPECT_FALSE(find_catalogue_model("gemini-omni-1.2-flash")->input_cost_per_million);
    EXPECT_TRUE(find_catalogue_model("gemini-omni-1.2-flash")->context_limit);
}

}  // namespace
}  // namespace tovik::ai
