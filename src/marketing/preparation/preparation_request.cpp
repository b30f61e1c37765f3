/*
 * Turns a preparation request into a context of settled choices, and then into work that is ready
 * to be stored. prepare_marketing_context reads the workspace once and takes the profile, draft
 * policy, sources, artifacts and draft from that copy. Its order matters: the kind depends on the
 * status of the artifacts found before it, and the format can come from the draft or the brief.
 * Two helpers open a database connection of their own, one to record the call to action and one to
 * read the user's text. At the end prepare_grounded_marketing_work goes either to the user's text
 * or to the skill.
 */
#include "marketing/preparation/preparation_request.h"

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/executions/workflow_executions.h"
#include "marketing/preparation/grounded_request.h"
#include "marketing/preparation/preparation_results.h"
#include "marketing/profile/content_formats.h"
#include "marketing/stages/stage_catalogue.h"
#include "marketing/tables/active_campaign.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/approved_material.h"
#include "marketing/workspace/workspace.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

// A missing artifact counts as not approved, so a caller that must tell "none yet" from "waiting
// for review" tests the optional first, as choose_kind does.
bool approved(const std::optional<nlohmann::json>& artifact) {
    return artifact && json::is_json_text(json::member_or_null(*artifact, "status"), "approved");
}

// The match is exact. Modes that carry no wording of their own, such as "suggest" and "none", give
// no label, and the call to action then has no text.
std::optional<std::string> label_of_mode(std::string_view mode) {
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        {"sign_up", "Sign up"}, {"contact", "Contact us"}, {"learn_more", "Learn more"},
        {"book_now", "Book now"}, {"shop_now", "Shop now"},
    };
    for (const auto& [name, label] : labels)
        if (name == mode)
            return std::string(label);
    return std::nullopt;
}

// A brief that holds a choice wins over the draft policy. Text in the brief other than "suggest"
// or "none" is taken as the wording itself: " Join today " gives mode "fixed" with the text "Join
// today".
Result<ResolvedCallToAction> resolve_call_to_action(const nlohmann::json& draft_policy,
                                                    const std::optional<nlohmann::json>& brief) {
    if (brief) {
        const std::string* chosen = json::text_member(json::member_or_null(*brief, "decisions"), "callToAction");
        // A missing choice and a blank one both end up as an empty view, which lets the draft
        // policy decide below.
        std::string_view trimmed = chosen ? support::trim_white_space(*chosen) : std::string_view();
        if (!trimmed.empty()) {
            if (trimmed == "suggest" || trimmed == "none")
                return ResolvedCallToAction{std::string(trimmed), std::nullopt};
            return ResolvedCallToAction{"fixed", std::string(trimmed)};
        }
    }
    const std::string* mode = json::text_member(draft_policy, "callToAction");
    // A policy without a mode means "suggest". An unknown mode is kept as written and gets no
    // text.
    ResolvedCallToAction resolved{mode ? *mode : "suggest", std::nullopt};
    // Both modes promise wording supplied by the user, so blank text refuses the run instead of
    // letting it continue without a call to action.
    if (resolved.mode == "fixed" || resolved.mode == "custom") {
        const std::string* text = json::text_member(draft_policy, "callToActionText");
        std::string_view trimmed = text ? support::trim_white_space(*text) : std::string_view();
        if (trimmed.empty())
            return fail("Add the custom call to action before running this campaign");
        resolved.text = std::string(trimmed);
    } else {
        // Here "sign_up" becomes "Sign up", while "suggest" leaves the text unset so that the
        // skill's own wording can be used for the draft later.
        resolved.text = label_of_mode(resolved.mode);
    }
    return resolved;
}

// The campaign is looked up or created first because the update addresses its row by id. Mode and
// text are written together, so changing from "fixed" to "suggest" does not leave the old wording
// behind.
Result<> record_campaign_call_to_action(std::string_view worker_id, const ResolvedCallToAction& resolved) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::string campaign = TRY(tables::ensure_active_marketing_campaign(connection, worker_id));
    return store::execute(connection, "UPDATE marketing_campaigns SET cta_mode=?2,cta_text=?3,updated_at=?4 WHERE id=?1",
                          campaign, resolved.mode, resolved.text, store::now_ms());
}

// Needs brand_brief and content_plan to be filled in already. A named kind is checked against the
// approvals it depends on; without one, the first step that is still missing is chosen. An
// approved brief with no plan gives content_plan, while a brief still in review refuses the run.
Result<> choose_kind(MarketingPreparationContext& context, const std::optional<std::string>& kind) {
    if (kind) {
        const stages::MarketingStage* stage = stages::stage_of_requested_kind(*kind);
        if (!stage)
            return fail("Unsupported marketing preparation request");
        // Any supported stage that is neither the brief nor the plan becomes a draft, so a stage
        // added to the catalogue needs its own branch here if it is to mean something else.
        context.kind = stage->key == stages::k_brand_brief_stage    ? MarketingPreparationKind::brand_brief
                       : stage->key == stages::k_content_plan_stage ? MarketingPreparationKind::content_plan
                                                                    : MarketingPreparationKind::draft;
        // A plan and a draft both build on the brief. The next check adds the plan for drafts
        // only, and a brand brief itself can be requested at any time.
        if (context.kind != MarketingPreparationKind::brand_brief && !approved(context.brand_brief))
            return fail("Review and approve the current brand brief before continuing");
        if (context.kind == MarketingPreparationKind::draft && !approved(context.content_plan))
            return fail("Review and approve the current content plan before Tovik prepares drafts");
    } else if (!context.brand_brief) {
        context.kind = MarketingPreparationKind::brand_brief;
    } else if (!approved(context.brand_brief)) {
        // An automatic run stops here rather than making another brief over one in review; a new
        // version of it has to be requested by kind.
        return fail("Review and approve the current brand brief before Tovik prepares a content plan");
    } else if (!context.content_plan) {
        context.kind = MarketingPreparationKind::content_plan;
    } else if (!approved(context.content_plan)) {
        return fail("Review and approve the current content plan before Tovik prepares drafts");
    } else {
        context.kind = MarketingPreparationKind::draft;
    }
    // The skill follows from the kind alone, so the requested and the automatic path cannot
    // disagree about it.
    context.skill_id = context.kind == MarketingPreparationKind::brand_brief    ? "grounded-brand-brief-builder"
                       : context.kind == MarketingPreparationKind::content_plan ? "grounded-content-planner"
                                                                                 : "grounded-marketing-content-composer";
    return {};
}

// The first source that gives a format wins: the request, the draft being revised, the brief's
// first platform, the profile's first format, then a fixed default. The result is not checked
// here; the caller looks it up among the supported formats.
std::string choose_format(const MarketingPreparationContext& context, const std::optional<std::string>& requested) {
    if (requested)
        return *requested;
    // The context holds a draft only when the request names one, so this keeps a revision in the
    // format of its draft.
    if (context.draft)
        if (const std::string* format = json::text_member(*context.draft, "format"))
            return *format;
    if (context.brief) {
        const nlohmann::json& platforms = json::member_or_null(json::member_or_null(*context.brief, "decisions"), "platforms");
        // Only the first platform counts: ["linkedin", "x"] gives "linkedin_post". When the first
        // entry is not text, the profile is asked next, not the second platform.
        if (platforms.is_array() && !platforms.empty() && platforms.front().is_string())
            return platform_format_id(platforms.front().get_ref<const std::string&>());
    }
    const nlohmann::json& formats = json::member_or_null(context.profile, "formats");
    if (formats.is_array() && !formats.empty() && formats.front().is_string())
        return formats.front().get<std::string>();
    return "campaign_ideas";
}

// The newest content input of the worker's drafts step that holds text, as the creative
// media area keeps it: none without an input, a mode, an artifact, or for "generate".
Result<std::optional<nlohmann::json>> read_current_text_input(std::string_view worker_id) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    struct Input {
        std::optional<std::string> mode;
        std::optional<std::string> artifact;
    };
    std::optional<Input> input = TRY(store::query_row(
        connection,
        "SELECT input_mode,current_artifact_id FROM step_content_inputs WHERE worker_id=?1 AND step_type=?2 "
        "ORDER BY updated_at DESC LIMIT 1",
        [](const store::Row& row) -> Result<Input> { return Input{TRY(row.optional_text(0)), TRY(row.optional_text(1))}; },
        worker_id, std::string_view("marketing_drafts")));
    // The newest row decides alone. When it says "generate", an older row that does hold text is
    // not considered.
    if (!input || !input->mode || !input->artifact || *input->mode == "generate")
        return std::optional<nlohmann::json>{};
    // Joining on current_version_id takes the text as it stands now. The worker and media type
    // conditions make an artifact of another worker, or one that is not text, count as no input at
    // all.
    return store::query_row(
        connection,
        "SELECT v.content_text,v.id,v.content_hash FROM creative_artifacts a JOIN creative_artifact_versions v "
        "ON v.id=a.current_version_id WHERE a.id=?1 AND a.worker_id=?2 AND a.media_type='text'",
        [&](const store::Row& row) -> Result<nlohmann::json> {
            return nlohmann::json{{"artifactId", *input->artifact},
                                  {"content", json::text_or_null(TRY(row.optional_text(0)))},
                                  {"contentHash", json::text_or_null(TRY(row.optional_text(2)))},
                                  {"inputMode", *input->mode},
                                  {"versionId", TRY(row.text(1))}};
        },
        *input->artifact, worker_id);
}

}  // namespace

// Passing unknown text through lets a brief name a format id directly: "linkedin_post" stays as it
// is. The comparison is case sensitive.
std::string platform_format_id(std::string_view platform) {
    static constexpr std::pair<std::string_view, std::string_view> formats[] = {
        {"x", "x_post"},           {"twitter", "x_post"},          {"reddit", "reddit_post"},
        {"tiktok", "tiktok_text"}, {"facebook", "facebook_post"},  {"linkedin", "linkedin_post"},
        {"instagram", "instagram_post"},
    };
    for (const auto& [name, format] : formats)
        if (name == platform)
            return std::string(format);
    return std::string(platform);
}

Result<MarketingPreparationContext> prepare_marketing_context(const MarketingPreparationRequest& request) {
    MarketingPreparationContext context;
    context.worker_id = request.worker_id;
    context.run_id = request.run_id;
    context.draft_id = request.draft_id;
    context.revision_instruction = request.revision_instruction;
    context.brief = request.brief;
    context.workspace = TRY(get_marketing_workspace(request.worker_id));
    context.profile = json::member_or_null(context.workspace, "profile");
    if (context.profile.is_null())
        return fail("Finish the Marketing Assistant setup before running it");
    const nlohmann::json* policy = json::object_member(context.workspace, "draftPolicy");
    // Without a draft policy an empty object stands in, which resolves to "suggest" unless the
    // brief makes a choice.
    context.call_to_action = TRY(resolve_call_to_action(policy ? *policy : nlohmann::json::object(), request.brief));
    // A campaign run leaves the stored choice of the active campaign alone, since its own may come
    // from the brief of a single occurrence.
    if (!request.brief)
        TRY(record_campaign_call_to_action(request.worker_id, context.call_to_action));

    ReadSourceVersions sources = read_source_versions(context.workspace);
    context.source_version_ids = std::move(sources.ids);
    // The flag decides, not the number of ids. Moving the ids out above does not affect it.
    if (!sources.any_read)
        return fail("Read at least one approved marketing source before Tovik prepares a brief");
    const nlohmann::json& artifacts = json::member_or_null(context.workspace, "artifacts");
    if (const nlohmann::json* brief_artifact = find_brand_brief_artifact(artifacts))
        context.brand_brief = *brief_artifact;
    if (const nlohmann::json* plan = find_content_plan_artifact(artifacts))
        context.content_plan = *plan;
    if (request.draft_id) {
        const nlohmann::json& drafts = json::member_or_null(context.workspace, "drafts");
        if (drafts.is_array())
            for (const nlohmann::json& draft : drafts)
                if (json::is_json_text(json::member_or_null(draft, "id"), *request.draft_id)) {
                    context.draft = draft;
                    break;
                }
        // An id that matches no draft refuses the run; otherwise the work would go on as if a new
        // draft had been asked for.
        if (!context.draft)
            return fail("Marketing draft not found");
    }
    TRY(choose_kind(context, request.kind));
    context.format = choose_format(context, request.format);
    // Every path through choose_format passes this lookup, so an unsupported format is refused
    // before any AI request. The label and character limit come from the same entry.
    std::optional<MarketingFormat> format = find_marketing_format(context.format);
    if (!format)
        return fail("That marketing format is not supported in this release");
    context.format_label = std::string(format->label);
    context.format_max_characters = format->max_characters;

    // A revision keeps the references its draft already cites. Draft references ["s1", 7] give
    // ["s1"]; an empty list, or one without text entries, leaves the source versions read from the
    // workspace.
    context.source_refs = context.source_version_ids;
    if (context.draft) {
        const nlohmann::json& refs = json::member_or_null(*context.draft, "sourceRefs");
        std::vector<std::string> texts;
        if (refs.is_array())
            for (const nlohmann::json& ref : refs)
                if (ref.is_string())
                    texts.push_back(ref.get<std::string>());
        if (!texts.empty())
            context.source_refs = std::move(texts);
    }
    // Saved text is read only for a new draft. Revising an existing draft therefore goes to the
    // skill, whatever the user has stored for the step.
    if (context.kind == MarketingPreparationKind::draft && !request.draft_id)
        context.content_input = TRY(read_current_text_input(request.worker_id));
    return context;
}

Result<PreparedMarketingWork> prepare_grounded_marketing_work(const MarketingPreparationRequest& request,
                                                       const ai::execution::AiExecutionServices& services) {
    MarketingPreparationContext context = TRY(prepare_marketing_context(request));
    // Only the mode "user_supplied" bypasses the skill. Text saved under another mode stays in the
    // context that is handed to the skill request.
    if (context.content_input && json::is_json_text(json::member_or_null(*context.content_input, "inputMode"), "user_supplied"))
        return prepare_user_supplied_draft(context);
    return request_grounded_marketing_work(context, services);
}

}  // namespace tovik::marketing
