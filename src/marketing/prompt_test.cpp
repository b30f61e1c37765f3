/*
 * Assembles one trial request for a marketing step and hands it to the shared skill runner. The
 * workspace is loaded once, and profile, source ids and approved artifacts are all taken from that
 * one snapshot. Checks for setup, sources and approvals come before the request is built, so a
 * worker who is not ready gets a specific message and no skill run starts. The assembled fixture
 * is a superset of what a skill may need and is cut down to the skill's declared input just before
 * sending.
 */
#include "marketing/prompt_test.h"

#include <nlohmann/json.hpp>

#include "ai/skills/skill_definitions.h"
#include "json/value_helpers.h"
#include "marketing/skill_runs.h"
#include "marketing/workspace/approved_material.h"
#include "marketing/workspace/workspace.h"

namespace tovik::marketing {

namespace {

// The step's setting when it has one, else the profile's; null when neither has.
nlohmann::json setting_or_profile(const nlohmann::json& configuration, const nlohmann::json& profile,
                                  std::string_view key, std::string_view profile_key) {
    // An explicit null in the configuration falls back to the profile like a missing key, but an
    // empty string or empty list counts as set and wins.
    const nlohmann::json& set = tovik::json::member_or_null(configuration, key);
    return set.is_null() ? tovik::json::member_or_null(profile, profile_key) : set;
}

// A missing artifact becomes JSON null, so the fixture can name the brief and the plan without a
// branch for each.
nlohmann::json content_or_null(const nlohmann::json* artifact) {
    return artifact ? tovik::json::member_or_null(*artifact, "content") : nlohmann::json(nullptr);
}

// The members of the fixture that the skill's input schema declares. The grounded
// marketing skills share one closed input schema with no place for a step's voice,
// themes, idea count, variants, length or call-to-action choice; sent anyway, the
// coordinator's input check would refuse every test as an unexpected field, so a test
// could never complete. The check still judges every member that is sent.
nlohmann::json declared_members(std::string_view skill_id, nlohmann::json fixture) {
    const nlohmann::json schema = ai::skills::skill_input_schema(skill_id, nlohmann::json::object());
    // Without a `properties` object nothing counts as declared, and the result is an empty
    // fixture.
    const nlohmann::json& declared = tovik::json::member_or_null(schema, "properties");
    // Erasing invalidates the current iterator, so the loop continues from the one `erase` returns
    // and advances by itself only when the member is kept.
    for (auto member = fixture.begin(); member != fixture.end();)
        member = declared.is_object() && declared.contains(member.key()) ? std::next(member) : fixture.erase(member);
    return fixture;
}

}  // namespace

Result<records::AiSkillResult> test_marketing_step_prompt(const records::StepAiPromptTestInput& input,
                                                          const ai::execution::AiExecutionServices& services) {
    const nlohmann::json workspace = TRY(get_marketing_workspace(input.worker_id));
    const nlohmann::json& profile = tovik::json::member_or_null(workspace, "profile");
    if (profile.is_null())
        return fail("Finish the Marketing Assistant setup before testing this prompt");
    // Supplies both the readiness flag tested next and the ids later sent as `source_refs`, so the
    // check and the request rest on the same reading.
    ReadSourceVersions sources = read_source_versions(workspace);
    if (!sources.any_read)
        return fail("Read at least one approved marketing source before testing this prompt");
    const nlohmann::json* brand_brief = first_approved_artifact(workspace, "brand_brief");
    const nlohmann::json* content_plan = first_approved_artifact(workspace, "content_plan");
    // Each approval is demanded only for the skill that builds on it. For other skill ids a
    // missing brief or plan travels as null, if the schema declares it at all.
    if (input.skill_id == "grounded-marketing-content-composer" && !content_plan)
        return fail("Approve a content plan before testing the draft prompt");
    if (input.skill_id == "grounded-content-planner" && !brand_brief)
        return fail("Approve a brand brief before testing the content-plan prompt");

    const nlohmann::json& configuration = input.configuration;
    nlohmann::json goal = setting_or_profile(configuration, profile, "goal", "goal");
    nlohmann::json formats = setting_or_profile(configuration, profile, "formats", "formats");
    // Only the first format is tested. ["x_post", "blog_article"] gives "x_post". A step
    // configured with [] hides the profile's formats, because an empty list counts as set, and the
    // format stays "campaign_ideas".
    nlohmann::json format = "campaign_ideas";
    if (formats.is_array() && !formats.empty() && formats.front().is_string())
        format = formats.front();
    // Some values appear under two names, such as the goal, which is also the objective. Declared
    // names decide which of them survive, so a new member here has no effect until the skill's
    // schema lists it.
    nlohmann::json fixture = {
        {"goal", goal},
        {"brand_name", tovik::json::member_or_null(profile, "businessName")},
        {"audience", setting_or_profile(configuration, profile, "audience", "audience")},
        {"voice", tovik::json::member_or_null(configuration, "voice")},
        {"themes", tovik::json::member_or_null(configuration, "themes")},
        {"ideas_per_run", tovik::json::member_or_null(configuration, "ideasPerRun")},
        {"variants", tovik::json::member_or_null(configuration, "variants")},
        {"length", tovik::json::member_or_null(configuration, "length")},
        {"call_to_action", tovik::json::member_or_null(configuration, "callToAction")},
        {"call_to_action_text", tovik::json::member_or_null(configuration, "callToActionText")},
        {"source_refs", sources.ids},
        {"formats", formats},
        {"cadence", tovik::json::member_or_null(profile, "cadence")},
        {"approved_brand_brief", content_or_null(brand_brief)},
        {"approved_content_plan", content_or_null(content_plan)},
        {"format", format},
        {"objective", goal},
    };
    records::MarketingAiSkillInput request;
    request.worker_id = input.worker_id;
    request.skill_id = input.skill_id;
    // The fixture is moved in and must not be read after this line.
    request.input = declared_members(input.skill_id, std::move(fixture));
    return run_marketing_ai_skill(request, input.review, services);
}

}  // namespace tovik::marketing
