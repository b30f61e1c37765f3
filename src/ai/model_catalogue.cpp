/*
 * Holds the tables of models, adapters and capabilities and prices token usage against them. Each
 * table is a function-local static, built on the first call and then handed out by const
 * reference, so pointers from find_catalogue_model stay valid until static destruction. An unknown
 * model id gets no price, but still gets a wide limit in the plausibility check. For a reported
 * usage, drop_implausible_token_counts belongs before price_ai_usage, because the cleared counts
 * are what stop a price being made.
 */
#include "ai/model_catalogue.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace tovik::ai {

namespace {

using Capabilities = std::vector<std::string>;

// Shared by the three gpt-5.6 rows; a capability added here makes all of them routable for it.
const Capabilities& gpt_56_capabilities() {
    static const Capabilities value = {"reasoning", "structured_extraction", "classification", "comparison", "summarization",
                                   "grounded_writing", "validation", "vision", "ocr"};
    return value;
}
// Vision and ocr are absent here, so routing one of them to a test provider finds no match.
const Capabilities& test_provider_capabilities() {
    static const Capabilities value = {"reasoning",     "structured_extraction", "classification", "comparison",
                                           "summarization", "grounded_writing",      "validation"};
    return value;
}
const std::vector<std::string>& text_and_json() {
    static const std::vector<std::string> value = {"text", "json"};
    return value;
}

// These are set by position, so inserting or moving one changes what the brace lists in
// build_catalogue mean, and the compiler cannot notice two swapped bools.
struct Flags {
    bool structured_output, tool_calling, vision, image_input, audio_input, streaming, enabled,
        deterministic_structured_work, low_latency, high_quality_reasoning;
};

// The record is filled by position, and the flags are not contiguous there: outputs sit before
// streaming, and the context limit, prices and pricing status before enabled. Input and output are
// prices per million tokens, as price_ai_usage divides by 1,000,000.
records::AiModel model(const char* provider, const char* id, const char* name, Capabilities capabilities,
                       std::vector<std::string> outputs, std::optional<uint64_t> context, std::optional<double> input,
                       std::optional<double> output, const char* pricing, Flags f) {
    return records::AiModel{provider,
                            id,
                            name,
                            std::move(capabilities),
                            f.structured_output,
                            f.tool_calling,
                            f.vision,
                            f.image_input,
                            f.audio_input,
                            std::move(outputs),
                            f.streaming,
                            context,
                            input,
                            output,
                            pricing,
                            f.enabled,
                            f.deterministic_structured_work,
                            f.low_latency,
                            f.high_quality_reasoning};
}

// A missing context limit or price is nullopt, not zero, since a price of 0.0 means a known cost
// of nothing, as in the test rows.
std::vector<records::AiModel> build_catalogue() {
    // Read by position: structured output, enabled, deterministic structured work and low latency
    // are on, the other six off.
    constexpr Flags test_flags{true, false, false, false, false, false, true, true, true, false};
    const auto none = std::nullopt;
    return {
        model("anthropic", "claude-sonnet-5-5", "Claude Sonnet 5.5",
              {"grounded_writing", "validation", "classification", "summarization", "reasoning", "comparison"},
              text_and_json(), 1000000, 2.0, 10.0, "current", {true, false, false, false, false, false, true, true, false, true}),
        model("openai", "gpt-5.6-luna", "GPT-5.6 Luna", gpt_56_capabilities(), text_and_json(), 1050000, 0.2, 1.2, "current",
              {true, true, true, true, false, true, true, true, true, false}),
        model("openai", "gpt-5.6-terra", "GPT-5.6 Terra", gpt_56_capabilities(), text_and_json(), 1050000, 2.0, 12.0, "current",
              {true, true, true, true, false, true, true, true, true, true}),
        model("openai", "gpt-4.1-mini", "GPT-4.1 mini",
              {"structured_extraction", "classification", "summarization", "grounded_writing", "validation"},
              text_and_json(), 1047576, 0.4, 1.6, "current", {true, true, false, true, false, true, true, true, true, false}),
        model("openai", "gpt-5.6-sol", "GPT-5.6 Sol", gpt_56_capabilities(), text_and_json(), 1050000, 5.0, 30.0, "current",
              {true, true, true, true, false, true, true, true, false, true}),
        model("openai", "gpt-image-2", "GPT Image 2", {"image_generation"}, {"image"}, none, none, none,
              "specialized_current", {false, false, true, true, false, false, true, false, false, false}),
        model("openai", "sora-2", "Sora 2", {"video_generation"}, {"video", "audio"}, none, none, none,
              "specialized_current", {false, false, true, true, false, false, true, false, false, false}),
        model("google", "gemini-3.1-flash-image", "Nano Banana 2", {"image_generation"}, {"image"}, 131072, 0.5, 60.0,
              "specialized_current", {false, false, true, true, false, false, true, false, true, true}),
        model("google", "gemini-3.1-flash-lite-image", "Nano Banana 2 Lite", {"image_generation"}, {"image"}, 65536,
              0.25, 30.0, "specialized_current", {false, true, true, true, false, false, true, false, true, false}),
        model("google", "gemini-omni-1.2-flash", "Gemini Omni 1.2 Flash", {"video_generation"}, {"video", "audio"},
              131072, none, none, "specialized_current", {false, false, true, true, false, false, true, false, false, false}),
        model("deterministic", "deterministic-v1", "Deterministic Provider v1", test_provider_capabilities(), text_and_json(), none,
              0.0, 0.0, "current", test_flags),
        model("mock", "mock-v1", "Mock Provider v1", test_provider_capabilities(), text_and_json(), none, 0.0, 0.0, "current",
              test_flags),
        model("replay", "replay-v1", "Replay Provider v1", test_provider_capabilities(), text_and_json(), none, 0.0, 0.0, "current",
              test_flags),
    };
}

}  // namespace

const std::vector<records::AiModel>& builtin_ai_model_catalog() {
    static const std::vector<records::AiModel> catalogue = build_catalogue();
    return catalogue;
}

const std::vector<records::AiAdapter>& builtin_ai_adapters() {
    static const std::vector<records::AiAdapter> adapters = {
        {"anthropic", "Anthropic", "remote", true, false},
        {"openai", "OpenAI", "remote", true, false},
        {"google", "Google", "remote_binary", true, false},
        {"mock", "Mock fixtures", "test", false, false},
        {"deterministic", "Deterministic tests", "test", false, false},
        {"replay", "Sanitized replay", "test", false, true},
    };
    return adapters;
}

// The ids are the strings that model rows list and route_ai_model compares. Embeddings, audio
// generation and the two speech entries appear in no model row, so a routing request for them ends
// in its failure.
const std::vector<records::AiOutputKind>& builtin_ai_capabilities() {
    static const std::vector<records::AiOutputKind> capabilities = {
        {"reasoning", "Reasoning", "structured_text", false},
        {"structured_extraction", "Structured extraction", "json", false},
        {"classification", "Classification", "json", false},
        {"comparison", "Comparison", "json", false},
        {"summarization", "Summarization", "structured_text", false},
        {"grounded_writing", "Grounded writing", "structured_text", true},
        {"validation", "Validation", "json", false},
        {"vision", "Vision", "json", false},
        {"ocr", "OCR", "structured_text", false},
        {"embeddings", "Embeddings", "vector", false},
        {"image_generation", "Image generation", "image", false},
        {"video_generation", "Video generation", "video", false},
        {"audio_generation", "Audio generation", "audio", false},
        {"speech_recognition", "Speech recognition", "structured_text", false},
        {"speech_synthesis", "Speech synthesis", "audio", false},
    };
    return capabilities;
}

// The pointer refers into the static table, so the caller must not free it; null means an unknown
// id.
const records::AiModel* find_catalogue_model(std::string_view model_id) {
    for (const records::AiModel& model : builtin_ai_model_catalog())
        if (model.model_id == model_id)
            return &model;
    return nullptr;
}

std::optional<double> price_ai_usage(std::string_view model_id, const records::AiUsage& usage) {
    const records::AiModel* model = find_catalogue_model(model_id);
    // All conditions must hold before the optionals are read below. The pricing status test also
    // turns away rows that do have prices: gemini-3.1-flash-image lists 0.5 and 60.0 but is
    // specialized_current, so it gets no token price.
    if (usage.cost_unknown || !model || !model->input_cost_per_million || !model->output_cost_per_million ||
        model->pricing_status != "current" || !usage.input_tokens || !usage.output_tokens)
        return std::nullopt;
    // For gpt-4.1-mini, 10,000 input and 2,000 output tokens give 10,000 * 0.4 / 1,000,000 + 2,000
    // * 1.6 / 1,000,000 = 0.004 + 0.0032 = 0.0072. Cached tokens do not enter the sum.
    return static_cast<double>(*usage.input_tokens) * *model->input_cost_per_million / 1'000'000.0 +
           static_cast<double>(*usage.output_tokens) * *model->output_cost_per_million / 1'000'000.0;
}

bool drop_implausible_token_counts(std::string_view model_id, records::AiUsage& usage) {
    const records::AiModel* model = find_catalogue_model(model_id);
    const std::uint64_t limit = model && model->context_limit
                                    ? *model->context_limit
                                    : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Each count is tested alone, not their sum, and the limit itself passes: for gpt-5.6-luna
    // 1,050,000 is kept and 1,050,001 is not. An absent count is never implausible.
    const bool implausible = std::ranges::any_of(
        std::array{usage.input_tokens, usage.output_tokens, usage.cached_tokens},
        [limit](const std::optional<std::uint64_t>& count) { return count && *count > limit; });
    // One bad count discredits the whole report, so all three go. Other fields, such as a reported
    // actual cost, are left as they were.
    if (implausible) {
        usage.input_tokens.reset();
        usage.output_tokens.reset();
        usage.cached_tokens.reset();
    }
    return implausible;
}

}  // namespace tovik::ai
