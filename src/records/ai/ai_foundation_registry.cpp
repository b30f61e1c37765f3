/*
 * Turns the AI foundation registry into JSON by giving its root and the six record types nested in
 * it a key table apiece. The root table names six lists, and the elements of those lists are
 * described by the other overloads, so a new field in a nested record needs an entry in that
 * record's table and none in the root. The tables are local statics: built on first use, then
 * shared as const references.
 */
#include "records/ai/ai_foundation_registry.h"

#include "records/engine/amount_fields.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

// All five keys are required. The two flags are separate entries, so an adapter can support replay
// without being production ready.
const RecordSpec& record_spec(std::type_identity<AiAdapter>) {
    using R = AiAdapter;
    // If building the table throws, the static stays uninitialised and the next call tries again.
    static const RecordSpec spec = make_record_spec("AiAdapter", {
                                                                     required<&R::id>("id"),
                                                                     required<&R::name>("name"),
                                                                     required<&R::adapter_kind>("adapterKind"),
                                                                     required<&R::production_ready>("productionReady"),
                                                                     required<&R::supports_replay>("supportsReplay"),
                                                                 });
    // The reference stays valid until static destruction at program exit, so callers may keep it
    // during normal running.
    return spec;
}

// The two costs use optional_amount because a double can be NaN or infinite, which JSON cannot
// express: 2.5 is written as a number, a NaN as null. context_limit is an integer and needs only
// optional. pricingStatus is required, so it accompanies a model even when both costs are absent.
const RecordSpec& record_spec(std::type_identity<AiModel>) {
    using R = AiModel;
    static const RecordSpec spec = make_record_spec(
        "AiModel", {
                       required<&R::provider_id>("providerId"),
                       required<&R::model_id>("modelId"),
                       required<&R::name>("name"),
                       required<&R::capabilities>("capabilities"),
                       required<&R::structured_output>("structuredOutput"),
                       required<&R::tool_calling>("toolCalling"),
                       required<&R::vision>("vision"),
                       required<&R::image_input>("imageInput"),
                       required<&R::audio_input>("audioInput"),
                       required<&R::generated_output_types>("generatedOutputTypes"),
                       required<&R::streaming>("streaming"),
                       optional<&R::context_limit>("contextLimit"),
                       optional_amount<&R::input_cost_per_million>("inputCostPerMillion"),
                       optional_amount<&R::output_cost_per_million>("outputCostPerMillion"),
                       required<&R::pricing_status>("pricingStatus"),
                       required<&R::enabled>("enabled"),
                       required<&R::deterministic_structured_work>("deterministicStructuredWork"),
                       required<&R::low_latency>("lowLatency"),
                       required<&R::high_quality_reasoning>("highQualityReasoning"),
                   });
    return spec;
}

// These records fill the root's capabilities list. That key also appears inside a model, where it
// holds plain strings instead of objects.
const RecordSpec& record_spec(std::type_identity<AiOutputKind>) {
    using R = AiOutputKind;
    static const RecordSpec spec = make_record_spec(
        "AiOutputKind", {
                            required<&R::id>("id"),
                            required<&R::name>("name"),
                            required<&R::output_kind>("outputKind"),
                            required<&R::consequential_output_allowed>("consequentialOutputAllowed"),
                        });
    return spec;
}

// The two approval flags are independent entries; the table does not derive one from the other, so
// whoever fills the record must set both.
const RecordSpec& record_spec(std::type_identity<AiContextSource>) {
    using R = AiContextSource;
    static const RecordSpec spec = make_record_spec(
        "AiContextSource", {
                               required<&R::id>("id"),
                               required<&R::name>("name"),
                               required<&R::requires_explicit_approval>("requiresExplicitApproval"),
                               required<&R::reusable_when_approved>("reusableWhenApproved"),
                           });
    return spec;
}

// All 19 keys are required, optionalContextSources included: "optional" there describes the
// sources, not the key, and a skill without such sources has an empty list. The prompt is named by
// promptId and promptVersion together, so raising a prompt's version means updating the skill's
// entry as well.
const RecordSpec& record_spec(std::type_identity<AiSkillDefinition>) {
    using R = AiSkillDefinition;
    static const RecordSpec spec = make_record_spec(
        "AiSkillDefinition", {
                                 required<&R::id>("id"),
                                 required<&R::version>("version"),
                                 required<&R::purpose>("purpose"),
                                 required<&R::required_capabilities>("requiredCapabilities"),
                                 required<&R::input_schema>("inputSchema"),
                                 required<&R::output_schema>("outputSchema"),
                                 required<&R::required_context_sources>("requiredContextSources"),
                                 required<&R::optional_context_sources>("optionalContextSources"),
                                 required<&R::prompt_id>("promptId"),
                                 required<&R::prompt_version>("promptVersion"),
                                 required<&R::grounding_required>("groundingRequired"),
                                 required<&R::validation_rules>("validationRules"),
                                 required<&R::max_retries>("maxRetries"),
                                 required<&R::fallback_behavior>("fallbackBehavior"),
                                 required<&R::default_model_policy>("defaultModelPolicy"),
                                 required<&R::cost_preference>("costPreference"),
                                 required<&R::latency_preference>("latencyPreference"),
                                 required<&R::fixtures>("fixtures"),
                                 required<&R::may_feed_consequential_actions>("mayFeedConsequentialActions"),
                             });
    return spec;
}

// The last entry is where the member and key names part: the key is "template", a reserved word in
// C++, so the member has to be called template_text. enabled and deprecated are separate flags,
// and a template can have both set.
const RecordSpec& record_spec(std::type_identity<AiPromptTemplate>) {
    using R = AiPromptTemplate;
    static const RecordSpec spec = make_record_spec(
        "AiPromptTemplate", {
                                required<&R::id>("id"),
                                required<&R::version>("version"),
                                required<&R::purpose>("purpose"),
                                required<&R::skill_id>("skillId"),
                                required<&R::capability>("capability"),
                                required<&R::input_variables>("inputVariables"),
                                required<&R::output_schema>("outputSchema"),
                                required<&R::model_requirements>("modelRequirements"),
                                required<&R::grounding_instructions>("groundingInstructions"),
                                required<&R::policy_instructions>("policyInstructions"),
                                required<&R::enabled>("enabled"),
                                required<&R::deprecated>("deprecated"),
                                required<&R::template_text>("template"),
                            });
    return spec;
}

// The keys follow the member names, not the element types: providers holds AiAdapter records,
// capabilities holds AiOutputKind and contextCategories holds AiContextSource.
const RecordSpec& record_spec(std::type_identity<AiFoundationRegistry>) {
    using R = AiFoundationRegistry;
    // Building this table must not lead back into this same overload, since re-entering the
    // initialisation of a local static is undefined. The nested types keep to that: none of them
    // contains the registry.
    static const RecordSpec spec = make_record_spec("AiFoundationRegistry",
                                                    {
                                                        required<&R::providers>("providers"),
                                                        required<&R::models>("models"),
                                                        required<&R::capabilities>("capabilities"),
                                                        required<&R::context_categories>("contextCategories"),
                                                        required<&R::skills>("skills"),
                                                        required<&R::prompts>("prompts"),
                                                    });
    return spec;
}

}  // namespace tovik::records
