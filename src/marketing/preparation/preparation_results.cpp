/*
 * Builds version records from a skill's answer or from the user's own text, and stores them in a
 * separate step. The prepare functions only fill records in memory; store_prepared_marketing_work
 * writes them through the connection it is given. The request id joins the two halves: it goes
 * onto the record as its origin and, for a skill's answer, serves after the save to find the
 * stored version. Values missing from an answer, or of the wrong type, are treated as absent and
 * replaced by context values or defaults where there are any.
 */
#include "marketing/preparation/preparation_results.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/value_helpers.h"
#include "marketing/artifacts/artifact_save.h"
#include "marketing/drafts/draft_save.h"
#include "records/marketing/marketing_content_inputs.h"
#include "store/sqlite/query.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

constexpr std::size_t k_title_characters = 100;

// Returns a copy, so the value outlives the JSON it came from. A member that is not text counts as
// absent.
std::optional<std::string> text_of(const nlohmann::json& object, std::string_view key) {
    const std::string* text = json::text_member(object, key);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// `key` when present, else `fallback_key`; the first present key decides even when it is
// not what the caller wants.
const nlohmann::json* either_key(const nlohmann::json& object, std::string_view key, std::string_view fallback_key) {
    if (const nlohmann::json* value = json::object_member(object, key))
        return value;
    return json::object_member(object, fallback_key);
}

// The context's references are used only when the answer has no array of its own. An empty array
// is an answer and stays empty; entries that are not text are dropped, so ["v1", 3] gives ["v1"].
std::vector<std::string> source_refs_of(const MarketingPreparationContext& context, const nlohmann::json& output) {
    const nlohmann::json* refs = either_key(output, "sourceRefs", "source_refs");
    if (!refs || !refs->is_array())
        return context.source_refs;
    std::vector<std::string> texts;
    for (const nlohmann::json& ref : *refs)
        if (ref.is_string())
            texts.push_back(ref.get<std::string>());
    return texts;
}

// These names are stored as the artifact type and compared again in describe_saved_version, so
// both places must change together.
std::string_view kind_name(MarketingPreparationKind kind) {
    switch (kind) {
    case MarketingPreparationKind::brand_brief:
        return "brand_brief";
    case MarketingPreparationKind::content_plan:
        return "content_plan";
    case MarketingPreparationKind::draft:
        return "draft";
    }
    // Reached only with a value outside the enumeration. Having no default case lets the compiler
    // warn when a new kind is not handled.
    return "draft";
}

// Gives an explicit null, so the key is present in the outcome even when the answer has no such
// text.
nlohmann::json text_or_null_of(const nlohmann::json& object, std::string_view key) {
    const std::string* text = json::text_member(object, key);
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

// Finds the version the request made and describes it; `artifact_type` is "brand_brief",
// "content_plan" or "draft".
Result<nlohmann::json> describe_saved_version(store::Database& connection, std::string_view artifact_type,
                                              const nlohmann::json& result) {
    const std::string* request_id = json::text_member(result, "requestId");
    if (!request_id)
        return fail("The saved marketing result has no request identity");
    bool draft = artifact_type == "draft";
    // Both queries return the owner's id first and the version's id second, so the code below is
    // the same for drafts and artifacts.
    auto found = store::query_row(
        connection,
        draft ? "SELECT d.id,v.id FROM marketing_draft_versions v JOIN marketing_drafts d ON d.id=v.draft_id "
                "WHERE v.origin_request_id=?1"
              : "SELECT a.id,v.id FROM marketing_artifact_versions v JOIN marketing_artifacts a ON a.id=v.artifact_id "
                "WHERE v.origin_request_id=?1",
        [](const store::Row& row) -> Result<std::pair<std::string, std::string>> {
            return std::pair{TRY(row.text(0)), TRY(row.text(1))};
        },
        *request_id);
    // Two cases meet here: the query failed, or it ran and found no row. The message tells them
    // apart, and the caller receives an error in both.
    if (!found || !*found) {
        // Appended rather than joined with `+`, which g++ 12 misreads as an out-of-bounds copy.
        std::string message = "The exact saved marketing version could not be resolved: ";
        message.append(found ? "Query returned no rows" : found.error());
        return fail(message);
    }
    // at() throws when "output" is absent. prepare_artifact_version and prepare_draft_version read
    // it the same way, so a result that came through them has it.
    const nlohmann::json& output = result.at("output");
    const nlohmann::json* cta = either_key(output, "callToAction", "call_to_action");
    std::string_view message = artifact_type == "brand_brief"    ? "Brand brief ready for review"
                               : artifact_type == "content_plan" ? "Content plan ready for review"
                                                                 : "Marketing draft ready for review";
    // The ids come from the store, while the review fields are taken from the skill's answer and
    // not read back from the saved row.
    return nlohmann::json{{"aiRequestId", *request_id},
                          {"artifactId", (*found)->first},
                          {"artifactType", artifact_type},
                          {"message", message},
                          {"reviewBody", text_or_null_of(output, "content")},
                          {"reviewCallToAction", cta && cta->is_string() ? *cta : nlohmann::json(nullptr)},
                          {"reviewFormat", text_or_null_of(output, "format")},
                          {"reviewTitle", text_or_null_of(output, "title")},
                          {"status", "review_required"},
                          {"versionId", (*found)->second}};
}

// The first line of the text that is not blank, trimmed, when it has at most 100
// characters.
std::string user_draft_title(std::string_view content) {
    std::size_t start = 0;
    // The bound includes the size itself, so the empty rest after a final line break is still a
    // valid position. For "\n" the second pass starts at 1, finds no further break and leaves the
    // loop.
    while (start <= content.size()) {
        std::size_t end = content.find('\n', start);
        std::string_view line = content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::string_view trimmed = support::trim_white_space(line);
        // The first line with text settles the title. "\n Spring sale \nMore" gives "Spring sale";
        // a first line of 101 characters gives the fixed title, and the lines after it are not
        // tried.
        if (!trimmed.empty())
            return support::character_count(trimmed) <= k_title_characters ? std::string(trimmed) : "Your marketing draft";
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return "Your marketing draft";
}

}  // namespace

std::optional<nlohmann::json> validation_with_grounded_fallback(const nlohmann::json& result) {
    const nlohmann::json* validation = json::object_member(result, "validation");
    if (!validation)
        return std::nullopt;
    // The mark is added to a copy, so the result that is kept beside the version stays as the
    // skill gave it.
    nlohmann::json copy = *validation;
    // A missing routing or flag reads as null and adds no mark. Only the boolean true counts, not
    // a text or a number.
    const nlohmann::json& fallback = json::member_or_null(json::member_or_null(result, "routing"), "fallbackUsed");
    if (copy.is_object() && fallback.is_boolean() && fallback.get<bool>())
        copy["groundedFallback"] = true;
    return copy;
}

// Meant for a brand brief or a content plan. The whole output becomes the content, unlike a draft,
// where it is split into fields.
PreparedMarketingWork prepare_artifact_version(const MarketingPreparationContext& context, const nlohmann::json& result) {
    const nlohmann::json& output = result.at("output");
    records::MarketingArtifactInput input;
    input.worker_id = context.worker_id;
    input.artifact_type = std::string(kind_name(context.kind));
    input.content = output;
    input.source_refs = source_refs_of(context, output);
    input.validation = validation_with_grounded_fallback(result);
    input.origin = "scheduled_ai";
    // Anything but a brand brief selects the plan here, so a context of kind draft must not reach
    // this function.
    const std::optional<nlohmann::json>& existing =
        context.kind == MarketingPreparationKind::brand_brief ? context.brand_brief : context.content_plan;
    // With the id of the current artifact the input refers to that artifact; without one the id
    // stays unset.
    if (existing)
        input.artifact_id = text_of(*existing, "id");
    input.origin_request_id = text_of(result, "requestId");
    // The answer travels with the version because storing needs its request id to find the row and
    // its output to describe it.
    return PreparedMarketingWork{std::move(input), result};
}

PreparedMarketingWork prepare_draft_version(const MarketingPreparationContext& context, const nlohmann::json& result,
                                            const std::string& copy) {
    const nlohmann::json& output = result.at("output");
    records::MarketingDraftInput input;
    input.worker_id = context.worker_id;
    input.format = context.format;
    // The skill's title comes first, then the title of the draft being revised, then a fixed one,
    // so the field is always set.
    input.title = text_of(output, "title")
                      .value_or(context.draft ? text_of(*context.draft, "title").value_or("Marketing draft")
                                              : "Marketing draft");
    input.content = copy;
    // Mode "none" leaves the call to action unset even if the skill wrote one. Otherwise resolved
    // text wins: with "sign_up" the draft gets "Sign up" although the skill answered "Join us".
    // With "suggest" there is no resolved text, and "Join us" is used.
    if (context.call_to_action.mode != "none") {
        if (context.call_to_action.text) {
            input.call_to_action = context.call_to_action.text;
        } else if (const nlohmann::json* cta = either_key(output, "callToAction", "call_to_action");
                   cta && cta->is_string()) {
            input.call_to_action = cta->get<std::string>();
        }
    }
    input.source_refs = source_refs_of(context, output);
    if (const nlohmann::json* claims = either_key(output, "claimAnnotations", "claim_annotations");
        claims && claims->is_array())
        input.claim_annotations.assign(claims->begin(), claims->end());
    input.validation = validation_with_grounded_fallback(result);
    input.intended_destination = "Manual handoff";
    // A revision keeps the destination and time planned for its draft, so new copy does not reset
    // the user's schedule. A draft without a destination keeps the default set above.
    if (context.draft) {
        if (auto destination = text_of(*context.draft, "intendedDestination"))
            input.intended_destination = destination;
        input.intended_time = json::whole_number(json::member_or_null(*context.draft, "intendedTime"));
    }
    input.draft_id = context.draft_id;
    // The origin follows the same id as draft_id, so a version marked "ai_revision" names the
    // draft it revises.
    input.origin = context.draft_id ? "ai_revision" : "scheduled_ai";
    input.origin_request_id = text_of(result, "requestId");
    return PreparedMarketingWork{std::move(input), result};
}

// Expects content_input to be set, since value() throws otherwise; prepare_grounded_marketing_work
// checks this before calling.
Result<PreparedMarketingWork> prepare_user_supplied_draft(const MarketingPreparationContext& context) {
    const nlohmann::json& content_input = context.content_input.value();
    std::optional<std::string> content = text_of(content_input, "content");
    if (!content)
        return fail("Add your text before running this step");
    std::optional<std::string> version = text_of(content_input, "versionId");
    if (!version)
        return fail("The saved user content version is unavailable");
    // No AI request exists to supply an id, so one is derived from the input. Version "v7" in
    // format "x_post" gives "content-input:v7:x_post": repeating the step with both unchanged
    // gives the same key, and a new text version or format gives another.
    std::string request_key = "content-input:" + *version + ":" + context.format;
    records::MarketingDraftInput input;
    input.worker_id = context.worker_id;
    input.format = context.format;
    input.title = user_draft_title(*content);
    input.content = *content;
    // Only resolved wording is used. Under "suggest" or "none" the field stays unset, as there is
    // no skill's answer to take it from.
    input.call_to_action = context.call_to_action.text;
    input.source_refs = context.source_refs;
    input.validation = nlohmann::json{{"inputVersionId", *version}, {"reviewRequired", true}, {"userSupplied", true}};
    input.intended_destination = "Manual handoff";
    input.origin = "user_supplied";
    input.origin_request_id = request_key;
    // The empty skill result tells store_prepared_marketing_work to answer without looking the
    // version up.
    return PreparedMarketingWork{std::move(input), std::nullopt};
}

Result<nlohmann::json> store_prepared_marketing_work(store::Database& connection, const PreparedMarketingWork& work) {
    const auto* artifact = std::get_if<records::MarketingArtifactInput>(&work.version);
    const auto* draft = std::get_if<records::MarketingDraftInput>(&work.version);
    // The variant has two alternatives, so exactly one of the pointers is set and the else branch
    // may use draft. A refused save returns at once, before anything is described.
    if (artifact)
        TRY(add_marketing_artifact_version(connection, *artifact));
    else
        TRY(drafts::add_marketing_draft_version(connection, *draft));
    if (work.skill_result)
        return describe_saved_version(connection, artifact ? std::string_view(artifact->artifact_type) : "draft",
                                      *work.skill_result);
    // draft is used without a test, which relies on work without a skill result always holding a
    // draft, as prepare_user_supplied_draft builds it.
    return nlohmann::json{{"artifactType", "draft"},
                          {"inputMode", "user_supplied"},
                          {"message", "Your marketing draft is ready for review"},
                          {"originRequestId", json::text_or_null(draft->origin_request_id)},
                          {"status", "review_required"}};
}

}  // namespace tovik::marketing
