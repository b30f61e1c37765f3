// The AI foundation registry: six lists in a fixed order, each element written by its
// own record with every key in place.
#include <gtest/gtest.h>

#include "json/parse.h"
#include "records/ai/ai_foundation_registry.h"
#include "records/record_cases.h"

namespace tovik::records {
namespace {

AiFoundationRegistry sample_registry() {
    AiFoundationRegistry registry;
    registry.providers.push_back({"mock", "Mock provider", "mock", false, true});
    AiModel model;
    model.provider_id = "openai";
    model.model_id = "gpt-x";
    model.name = "GPT X";
    model.capabilities = {"text.draft", "text.reason"};
    model.structured_output = true;
    model.generated_output_types = {"text"};
    model.context_limit = 128000;
    model.input_cost_per_million = 2.5;
    model.pricing_status = "published";
    model.enabled = true;
    registry.models.push_back(model);
    registry.capabilities.push_back({"text.draft", "Draft text", "text", false});
    registry.context_categories.push_back({"candidate_profile", "Candidate profile", true, false});
    AiSkillDefinition skill;
    skill.id = "missing-information-detector";
    skill.version = 1;
    skill.purpose = "Find the one missing fact.";
    skill.required_capabilities = {"text.reason"};
    skill.input_schema = json::parse(R"({"type":"object"})").value();
    skill.output_schema = json::parse(R"({"type":"object","required":[]})").value();
    skill.prompt_id = "p";
    skill.prompt_version = 2;
    skill.grounding_required = true;
    skill.max_retries = 1;
    skill.fallback_behavior = "deterministic";
    skill.default_model_policy = "capability_router";
    skill.cost_preference = "balanced";
    skill.latency_preference = "interactive";
    registry.skills.push_back(skill);
    AiPromptTemplate prompt;
    prompt.id = "p";
    prompt.version = 2;
    prompt.skill_id = skill.id;
    prompt.capability = "text.reason";
    prompt.input_variables = {"input"};
    prompt.enabled = true;
    prompt.template_text = "Read {{input}}.";
    registry.prompts.push_back(prompt);
    return registry;
}

TEST(AiFoundationRegistry, EmptyRegistry) {
    EXPECT_EQ(write_text(AiFoundationRegistry{}),
              R"({"providers":[],"models":[],"capabilities":[],"contextCategories":[],"skills":[],"prompts":[]})");
}

TEST(AiFoundationRegistry, EachListElementKeepsItsKeyOrder) {
    const AiFoundationRegistry registry = sample_registry();
    expect_every_key_written(registry);
    expect_every_key_written(registry.models[0]);
    expect_every_key_written(registry.skills[0]);
    expect_every_key_written(registry.prompts[0]);
    const std::string text = write_text(registry);
    EXPECT_TRUE(text.starts_with(
        R"({"providers":[{"id":"mock","name":"Mock provider","adapterKind":"mock","productionReady":false,)"
        R"("supportsReplay":true}],"models":[{"providerId":"openai","modelId":"gpt-x","name":"GPT X",)"
        R"("capabilities":["text.draft","text.reason"],"structuredOutput":true,"toolCalling":false,"vision":false,)"
        R"("imageInput":false,"audioInput":false,"generatedOutputTypes":["text"],"streaming":false,)"
        R"("contextLimit":128000,"inputCostPerMillion":2.5,"outputCostPerMillion":null,"pricingStatus":"published",)"
        R"("enabled":true,"deterministicStructuredWork":false,"lowLatency":false,"highQualityReasoning":false}],)"
        R"("capabilities":[{"id":"text.draft","name":"Draft text","outputKind":"text","consequentialOutputAllowed":false}],)"
        R"("contextCategories":[{"id":"candidate_profile","name":"Candidate profile","requiresExplicitApproval":true,)"
        R"("reusableWhenApproved":false}],"skills":[{"id":"missing-information-detector","version":1,)"))
        << text;
    EXPECT_NE(text.find(R"("inputSchema":{"type":"object"},"outputSchema":{"required":[],"type":"object"},)"
                        R"("requiredContextSources":[],"optionalContextSources":[],"promptId":"p","promptVersion":2,)"),
              std::string::npos)
        << text;
    EXPECT_TRUE(text.ends_with(
        R"("prompts":[{"id":"p","version":2,"purpose":"","skillId":"missing-information-detector",)"
        R"("capability":"text.reason","inputVariables":["input"],"outputSchema":null,"modelRequirements":null,)"
        R"("groundingInstructions":"","policyInstructions":"","enabled":true,"deprecated":false,)"
        R"("template":"Read {{input}}."}]})"))
        << text;
}

}  // namespace
}  // namespace tovik::records
