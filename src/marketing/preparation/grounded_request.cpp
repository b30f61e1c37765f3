/*
 * Turns a preparation context into the JSON input of a marketing AI skill, runs the skill and
 * hands an accepted result on to be prepared as a version. Rejected or empty results become
 * errors, using the skill's own first message when there is one. New drafts are also compared with
 * the copy already in the workspace, and a campaign run gets one more attempt when the text
 * repeats. Everything is read from the context, and no step here writes to the workspace.
 */
#include "marketing/preparation/grounded_request.h"

#include <nlohmann/json.hpp>

#include "grounding/marketing_fallbacks.h"
#include "json/value_helpers.h"
#include "marketing/preparation/preparation_results.h"
#include "marketing/skill_runs.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

// Caps how much earlier copy is sent to the skill; the search for repeated copy is not bound by
// it.
constexpr std::size_t k_previous_posts = 20;
constexpr std::string_view k_repeated_copy =
    "Tovik produced the same campaign copy as an earlier post. Nothing was saved; try again for a new variation.";
constexpr std::string_view k_variation_instruction =
    "Prepare one materially different campaign variation. Use a different opening, emphasis, sentence structure, "
    "and call to action while staying strictly grounded in the same approved facts. Do not repeat any earlier post "
    "verbatim.";

// A missing key and a stored null look the same to the skill, which keeps the key present in the
// input either way.
nlohmann::json copy_or_null(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json* value = json::object_member(object, key);
    return value ? *value : nlohmann::json(nullptr);
}

// Only the first issue is looked at, even if a later one has a message. The pointer leads into
// `result`, which must outlive its use.
const nlohmann::json* first_issue_message(const nlohmann::json& result) {
    const nlohmann::json& issues = json::member_or_null(json::member_or_null(result, "validation"), "issues");
    if (!issues.is_array() || issues.empty())
        return nullptr;
    const nlohmann::json* message = json::object_member(issues.front(), "message");
    return message && message->is_string() ? message : nullptr;
}

bool completed(const nlohmann::json& result) {
    return json::is_json_text(json::member_or_null(result, "status"), "completed");
}

// The campaign's creative and caption directions, trimmed and joined by " — ".
std::optional<std::string> campaign_objective(const nlohmann::json& brief) {
    const nlohmann::json& decisions = json::member_or_null(brief, "decisions");
    std::string joined;
    // Creative comes before caption, and the separator is added only between parts that have text:
    // " Bold " and "Short" give "Bold — Short", while a blank caption gives just "Bold".
    for (std::string_view key : {"creativeDirection", "captionDirection"}) {
        const std::string* text = json::text_member(decisions, key);
        if (!text)
            continue;
        std::string_view trimmed = support::trim_white_space(*text);
        if (trimmed.empty())
            continue;
        if (!joined.empty())
            joined += " — ";
        joined += trimmed;
    }
    return joined.empty() ? std::nullopt : std::optional<std::string>(joined);
}

}  // namespace

// Keeps the workspace's own draft order. Dismissed drafts and those without a text title or
// content are passed over.
std::vector<nlohmann::json> previous_campaign_posts(const nlohmann::json& workspace) {
    std::vector<nlohmann::json> posts;
    const nlohmann::json& drafts = json::member_or_null(workspace, "drafts");
    if (!drafts.is_array())
        return posts;
    for (const nlohmann::json& draft : drafts) {
        // Counts posts kept, not drafts seen, so skipped drafts do not use up the 20 places.
        if (posts.size() == k_previous_posts)
            break;
        const nlohmann::json& dismissed = json::member_or_null(draft, "dismissed");
        // Only a boolean true dismisses a draft; a missing or differently typed value keeps it.
        if (dismissed.is_boolean() && dismissed.get<bool>())
            continue;
        const std::string* title = json::text_member(draft, "title");
        const std::string* content = json::text_member(draft, "content");
        if (!title || !content)
            continue;
        posts.push_back({{"call_to_action", copy_or_null(draft, "callToAction")}, {"content", *content}, {"title", *title}});
    }
    return posts;
}

// Looks through every draft with text content, including dismissed ones and those past the 20 sent
// to the skill, so copy the skill was never shown can still count as repeated. Both sides are
// normalized the same way before they are compared.
bool has_matching_campaign_copy(const nlohmann::json& workspace, std::string_view text) {
    const nlohmann::json& drafts = json::member_or_null(workspace, "drafts");
    if (!drafts.is_array())
        return false;
    std::string wanted = grounding::normalize_campaign_copy(text);
    for (const nlohmann::json& draft : drafts)
        if (const std::string* content = json::text_member(draft, "content"))
            if (grounding::normalize_campaign_copy(*content) == wanted)
                return true;
    return false;
}

// Absent context becomes null or a general phrase rather than an error, so the skill receives a
// usable input even from a sparse profile.
nlohmann::json grounded_marketing_input(const MarketingPreparationContext& context) {
    const nlohmann::json& profile = context.profile;
    const nlohmann::json* brand_context = json::object_member(profile, "brandContext");
    std::vector<nlohmann::json> posts = previous_campaign_posts(context.workspace);
    // Approved work is passed only to later stages: a brand brief gets neither document, a draft
    // gets both, and other kinds get the brief alone.
    bool after_brief = context.kind != MarketingPreparationKind::brand_brief;
    nlohmann::json input = nlohmann::json::object();
    input["approved_brand_brief"] =
        after_brief && context.brand_brief ? copy_or_null(*context.brand_brief, "content") : nlohmann::json(nullptr);
    input["approved_content_plan"] = context.kind == MarketingPreparationKind::draft && context.content_plan
                                         ? copy_or_null(*context.content_plan, "content")
                                         : nlohmann::json(nullptr);
    input["audience"] = json::text_member_or(profile, "audience", "Intended customers");
    input["brand_context"] = brand_context ? *brand_context : nlohmann::json::object();
    const std::string* brand_name = brand_context ? json::text_member(*brand_context, "brandName") : nullptr;
    // Falls from the brand context's name to the profile's business name, then to "Brand".
    input["brand_name"] = brand_name ? *brand_name : json::text_member_or(profile, "businessName", "Brand");
    input["cadence"] = copy_or_null(profile, "cadence");
    input["call_to_action_mode"] = context.call_to_action.mode;
    input["call_to_action_text"] = json::text_or_null(context.call_to_action.text);
    // Must be read before `posts` is moved into the input below. Three kept posts give 4.
    input["campaign_occurrence_number"] = posts.size() + 1;
    input["format"] = context.format;
    input["format_max_characters"] = context.format_max_characters;
    input["formats"] = copy_or_null(profile, "formats");
    input["goal"] = json::text_member_or(profile, "goal", "Prepare grounded marketing");
    input["input_mode"] = context.content_input ? copy_or_null(*context.content_input, "inputMode") : nlohmann::json(nullptr);
    // Unlike the null-filled keys, "objective" is left out entirely when there is no brief or both
    // directions are blank.
    if (context.brief)
        if (std::optional<std::string> objective = campaign_objective(*context.brief))
            input["objective"] = *objective;
    input["previous_campaign_posts"] = std::move(posts);
    input["previous_draft"] = context.draft ? copy_or_null(*context.draft, "content") : nlohmann::json(nullptr);
    input["revision_instruction"] = json::text_or_null(context.revision_instruction);
    input["source_refs"] = context.source_refs;
    input["user_supplied_content"] =
        context.content_input ? copy_or_null(*context.content_input, "content") : nlohmann::json(nullptr);
    return input;
}

Result<PreparedMarketingWork> request_grounded_marketing_work(const MarketingPreparationContext& context,
                                                       const ai::execution::AiExecutionServices& services) {
    nlohmann::json input = grounded_marketing_input(context);
    nlohmann::json result = TRY(run_marketing_ai_skill_json(context.worker_id, context.skill_id, input, context.run_id, services));
    // Status is tested before the output, so text from a rejected result is never used.
    if (!completed(result)) {
        const nlohmann::json* message = first_issue_message(result);
        return fail(message ? message->get<std::string>()
                            : "Tovik rejected marketing work that was not grounded in the approved sources");
    }
    const nlohmann::json* output = json::object_member(result, "output");
    if (!output || output->is_null()) {
        const nlohmann::json* message = first_issue_message(result);
        return fail(message ? message->get<std::string>() : "Tovik could not prepare grounded marketing work");
    }
    // Artifacts other than drafts finish here; the comparison with earlier copy applies to drafts
    // only.
    if (context.kind != MarketingPreparationKind::draft)
        return prepare_artifact_version(context, result);
    const std::string* copy = json::text_member(*output, "content");
    if (!copy)
        return fail("The generated marketing draft had no readable content");
    // A context with a draft id skips the comparison, because the search exempts no draft and the
    // one being revised could match its own text.
    if (context.draft_id || !has_matching_campaign_copy(context.workspace, *copy))
        return prepare_draft_version(context, result, *copy);
    // Without a campaign brief there is no second attempt, and the repeat is reported as a
    // duplicate.
    if (!context.brief)
        return fail(ErrorKind::duplicate, std::string(k_repeated_copy));

    // A campaign run asks once more for a different variation of the repeated copy.
    input["revision_instruction"] = k_variation_instruction;
    // The rest of the first input is reused; only the instruction and this key change, so the
    // skill sees the very text it must move away from.
    input["previous_draft"] = *copy;
    nlohmann::json second = TRY(run_marketing_ai_skill_json(context.worker_id, context.skill_id, input, context.run_id, services));
    const nlohmann::json* second_output = json::object_member(second, "output");
    const std::string* second_copy =
        second_output && !second_output->is_null() ? json::text_member(*second_output, "content") : nullptr;
    // The second answer must be completed, readable and new. Any shortfall gives the same
    // duplicate error, and there is no third request.
    if (!completed(second) || !second_copy || has_matching_campaign_copy(context.workspace, *second_copy))
        return fail(ErrorKind::duplicate, std::string(k_repeated_copy));
    // `second_copy` points into `second`, so the accepted text is copied to stand on its own
    // beside the result it came from.
    std::string accepted = *second_copy;
    return prepare_draft_version(context, second, accepted);
}

}  // namespace tovik::marketing
