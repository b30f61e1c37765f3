/*
 * Pins how AI policies combine, how a policy is checked, and which context items survive
 * selection. A merge writes its result into the first argument and carries limit layers along, but
 * a layer's limits count only once flatten_ai_policy has folded them in, so the tests flatten
 * before they check layered policies. The issues a check yields go through messages() to be
 * compared as text. The last test stands apart from policies: select_eligible_context answers
 * either with the kept items or with a validation result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "ai/ai_policy.h"

namespace tovik::ai {
namespace {

using records::AiPolicy;

// Joins each issue into one line of text, so a whole list can be compared in a single expectation,
// order and count included.
std::vector<std::string> messages(const records::AiValidationResult& result) {
    std::vector<std::string> lines;
    for (const auto& issue : result.issues)
        lines.push_back(issue.category + " " + issue.path + " " + issue.message);
    return lines;
}

TEST(AiPolicyTest, TheStricterValueWinsAndAllowListsIntersect) {
    AiPolicy base;
    base.max_run_cost_usd = 2.0;
    base.allowed_providers = {"openai", "anthropic"};
    AiPolicy request;
    request.max_run_cost_usd = 5.0;
    // A NaN limit is dropped by the merge, as the unset field below shows. Stored, it would be
    // useless as a ceiling, because an ordering comparison with NaN is false.
    request.max_request_cost_usd = NAN;
    request.timeout_ms = 30000;
    request.allowed_providers = {"anthropic", "google"};
    merge_ai_policy(base, request);
    EXPECT_EQ(base.max_run_cost_usd, 2.0);
    EXPECT_FALSE(base.max_request_cost_usd);
    EXPECT_EQ(base.timeout_ms, 30000u);
    EXPECT_EQ(base.allowed_providers, std::vector<std::string>{"anthropic"});
    // Unset, not set to false: the check on the next line finds no issue, while a disabled policy
    // reports one further down.
    EXPECT_FALSE(base.generation_allowed);
    EXPECT_TRUE(check_ai_policy("reasoning", base).issues.empty());

    AiPolicy google_only;
    google_only.allowed_providers = {"google"};
    google_only.allowed_capabilities = {"summarization"};
    merge_ai_policy(base, google_only);
    // {"anthropic"} and {"google"} share nothing. An empty list alone reads as no restriction, so
    // the merge also has to disable generation, which the first message below proves. The
    // capability list went the other way: an empty one took over {"summarization"}, and
    // "reasoning" is refused.
    EXPECT_TRUE(base.allowed_providers.empty());
    EXPECT_EQ(messages(check_ai_policy("reasoning", base)),
              (std::vector<std::string>{"policy capability AI generation is disabled by policy",
                                        "policy capability The requested capability is not allowed"}));
    EXPECT_EQ(check_ai_policy("reasoning", base).outcome, records::AiValidationOutcome::disallowed);
}

TEST(AiPolicyTest, LayersApplyOnlyWhenFlattenedAndStageBudgetsReadTheirKeys) {
    AiPolicy policy;
    policy.max_run_cost_usd = 1.0;
    AiPolicy request;
    records::AiPolicyLimitLayer account;
    account.scope_type = "account";
    account.max_run_cost_usd = 0.5;
    request.limit_layers.push_back(account);
    merge_ai_policy(policy, request);
    // The merge carries the account layer but leaves the policy's own 1.0 alone; flattening takes
    // the smaller of 1.0 and 0.5 and leaves no layers behind.
    EXPECT_EQ(policy.max_run_cost_usd, 1.0);
    EXPECT_EQ(flatten_ai_policy(policy).max_run_cost_usd, 0.5);
    EXPECT_TRUE(flatten_ai_policy(policy).limit_layers.empty());

    AiPolicy ignored = policy;
    // The text "2" and the null are both ignored instead of being converted, yet a stage layer is
    // still appended after the account one.
    apply_stage_budget_policy(ignored, nlohmann::json::parse(R"({"maxAttempts":"2","maxRequestCostUsd":null})"));
    EXPECT_TRUE(check_ai_policy("reasoning", flatten_ai_policy(ignored)).issues.empty());
    EXPECT_EQ(ignored.limit_layers.back().scope_type, "stage");

    // Zero is a real limit and leaves no room for even a first request, hence the budget issue
    // below; the negative timeout is dropped and stays unset.
    apply_stage_budget_policy(policy, nlohmann::json::parse(R"({"maxAttempts":0,"maxRequestCostUsd":0.01,"timeoutMs":-5})"));
    const AiPolicy effective = flatten_ai_policy(policy);
    EXPECT_EQ(effective.max_request_cost_usd, 0.01);
    EXPECT_FALSE(effective.timeout_ms);
    EXPECT_EQ(messages(check_ai_policy("reasoning", effective)),
              std::vector<std::string>{"budget requests The request limit would be exceeded"});
}

TEST(AiPolicyTest, TheBuiltInPoliciesCarryTheirLimitsOnThePolicyAndItsSystemLayer) {
    const AiPolicy system = default_system_ai_policy();
    EXPECT_EQ(system.max_requests, 2u);
    EXPECT_EQ(system.max_latency_ms, 120000u);
    EXPECT_EQ(system.generation_allowed, true);
    EXPECT_FALSE(system.human_review_required);
    ASSERT_EQ(system.limit_layers.size(), 1u);
    EXPECT_EQ(system.limit_layers[0].scope_type, "system");
    EXPECT_EQ(system.limit_layers[0].max_run_cost_usd, 0.25);
    EXPECT_FALSE(system.limit_layers[0].max_latency_ms);

    const AiPolicy marketing = marketing_ai_policy();
    EXPECT_EQ(marketing.max_requests, 1u);
    EXPECT_EQ(marketing.max_retries, 0u);
    EXPECT_EQ(marketing.max_output_tokens, 1200u);
    EXPECT_EQ(marketing.limit_layers[0].timeout_ms, 45000u);
    EXPECT_EQ(marketing.limit_layers[0].max_latency_ms, 45000u);
    // The layer does not repeat the policy's capability list. Its empty list must not widen the
    // policy when flattened, so "summarization" is still refused below.
    EXPECT_TRUE(marketing.limit_layers[0].allowed_capabilities.empty());
    EXPECT_EQ(marketing.allowed_capabilities, std::vector<std::string>{"grounded_writing"});
    EXPECT_EQ(marketing.automatic_execution, "draft_only");
    EXPECT_EQ(messages(check_ai_policy("summarization", flatten_ai_policy(marketing))),
              std::vector<std::string>{"policy capability The requested capability is not allowed"});
}

records::AiContextItem item(const char* id, const char* category, bool confirmed = false) {
    records::AiContextItem context;
    context.id = id;
    context.category = category;
    context.provenance.user_confirmed = confirmed;
    return context;
}

TEST(AiPolicyTest, OnlyDeclaredAndApprovedContextIsKept) {
    records::AiSkillDefinition skill;
    skill.required_context_sources = {"current_stage_inputs", "candidate_profile"};
    skill.optional_context_sources = {"conversation_history"};
    // Item a is kept without confirmation because it is a current stage input, and b because the
    // user confirmed it. Item c is declared but unconfirmed, and being optional it is dropped
    // without an issue; d is confirmed but not declared by the skill.
    auto kept = select_eligible_context(skill, {item("a", "current_stage_inputs"), item("b", "candidate_profile", true),
                                                item("c", "conversation_history"), item("d", "calendar_data", true)});
    ASSERT_TRUE(std::holds_alternative<std::vector<records::AiContextItem>>(kept));
    const auto& items = std::get<std::vector<records::AiContextItem>>(kept);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "a");
    EXPECT_EQ(items[1].id, "b");

    // The profile is present but unconfirmed, which counts as unavailable, so both required
    // sources are reported, in the order the skill lists them.
    auto missing = select_eligible_context(skill, {item("b", "candidate_profile")});
    ASSERT_TRUE(std::holds_alternative<records::AiValidationResult>(missing));
    EXPECT_EQ(messages(std::get<records::AiValidationResult>(missing)),
              (std::vector<std::string>{
                  "missing_information current_stage_inputs Required approved context is unavailable",
                  "missing_information candidate_profile Required approved context is unavailable"}));
    EXPECT_EQ(ai_context_sections().size(), 18u);
}

}  // namespace
}  // namespace tovik::ai
