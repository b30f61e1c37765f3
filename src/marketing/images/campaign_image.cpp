/*
 * Gathers everything that shapes one campaign image from the item's decisions and the store, then
 * makes a single generation request. Missing or unreadable settings mostly fall back to defaults,
 * while a missing required reference image or Google account stops the work with a sentence for
 * the user. Store reads share one connection inside a block of their own, and the filled input is
 * all that leaves that block. The per-request budget has a double role: it is passed on as a limit
 * and it also influences which model is asked.
 */
#include "marketing/images/campaign_image.h"

#include <nlohmann/json.hpp>

#include "creative/images/image_generation.h"
#include "json/value_helpers.h"
#include "records/marketing/step_media_generation_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/json_column.h"
#include "store/sqlite/query.h"
#include "support/text.h"

namespace tovik::marketing::images {

namespace {

// Used when an account names no default of its own, and the only model that campaign_image_model
// may replace.
constexpr std::string_view k_full_model = "gemini-3.1-flash-image";

// The id travels on as the request's credential reference; the model may still be changed by the
// budget.
struct ImageAccount {
    std::string id;
    std::string model;
};

// The period defaults apply only when the task has no policy row. An empty per_request is passed
// on as empty and leaves the account's model in place.
struct ImageBudget {
    std::optional<double> per_request;
    double daily = 10;
    double seven_days = 50;
    double thirty_days = 100;
};

// The defaults also stand for an unreadable policy: no campaign direction and no text on the
// image.
struct VisualPolicy {
    std::optional<std::string> instructions;
    bool allow_on_image_text = false;
};

// The product or brand image the user supplied for the task's image source step.
Result<std::optional<std::string>> reference_artifact(store::Database& connection, std::string_view worker_id) {
    // The outer optional is empty when there is no row, the inner one when the column is NULL;
    // both end as no reference.
    std::optional<std::optional<std::string>> row = TRY(store::query_row(
        connection,
        "SELECT current_artifact_id FROM step_content_inputs WHERE worker_id=?1 AND "
        "plan_step_id='marketing-image-source' LIMIT 1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id));
    return row ? *row : std::nullopt;
}

// Missing, unreadable or non-array capabilities count as not offering images, so the search moves
// on to the next account.
bool lists_image_generation(const std::optional<std::string>& capabilities) {
    std::optional<nlohmann::json> parsed = capabilities ? store::parse_json_column(*capabilities) : std::nullopt;
    if (!parsed || !parsed->is_array())
        return false;
    for (const nlohmann::json& capability : *parsed)
        if (json::is_json_text(capability, "image_generation"))
            return true;
    return false;
}

// The newest ready Google account that offers image generation. Only the Google rows are
// read, and an account whose lists are unreadable is passed over rather than failing the
// search.
Result<std::optional<ImageAccount>> google_image_account(store::Database& connection) {
    struct Row {
        std::string id;
        std::optional<std::string> capabilities;
        std::optional<std::string> defaults;
    };
    auto statement = TRY(connection.prepare(
        "SELECT id,capabilities_json,capability_defaults_json FROM ai_provider_configurations WHERE "
        "provider_id='google' AND enabled=1 AND status='ready' ORDER BY updated_at DESC"));
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        Row account{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.optional_text(2))};
        if (!lists_image_generation(account.capabilities))
            continue;
        // The full model stands unless the account's defaults hold a text value for image
        // generation; unreadable defaults do not disqualify the account.
        std::string model(k_full_model);
        if (account.defaults)
            if (std::optional<nlohmann::json> defaults = store::parse_json_column(*account.defaults))
                if (const std::string* chosen = json::text_member(*defaults, "image_generation"))
                    model = *chosen;
        // Rows arrive newest first, so the first one that qualifies ends the search.
        return std::optional<ImageAccount>(ImageAccount{std::move(account.id), std::move(model)});
    }
    // Finding no account is a success with an empty value; the caller turns it into the request to
    // connect one.
    return std::optional<ImageAccount>{};
}

Result<ImageBudget> image_budget(store::Database& connection, std::string_view worker_id) {
    std::optional<ImageBudget> row = TRY(store::query_row(
        connection,
        "SELECT max_request_cost_usd,max_daily_cost_usd,max_7_day_cost_usd,max_30_day_cost_usd FROM "
        "media_node_budget_policies WHERE worker_id=?1 AND plan_step_id='marketing-image'",
        [](const store::Row& row) -> Result<ImageBudget> {
            // The three period limits are NOT NULL columns.
            return ImageBudget{TRY(row.optional_real(0)), TRY(row.optional_real(1)).value_or(0),
                               TRY(row.optional_real(2)).value_or(0), TRY(row.optional_real(3)).value_or(0)};
        },
        worker_id));
    // Only per_request is given, so the other limits keep the struct's 10, 50 and 100. At 0.15 the
    // full model is kept, because the switch to the lighter one ends below 0.087.
    if (!row)
        return ImageBudget{0.15};
    return *row;
}

// Reads the oldest active campaign of the worker. No campaign, a NULL column or unreadable JSON
// leaves the defaults, while a store error is passed up.
Result<VisualPolicy> visual_policy(store::Database& connection, std::string_view worker_id) {
    std::optional<std::optional<std::string>> text = TRY(store::query_row(
        connection,
        "SELECT visual_policy_json FROM marketing_campaigns WHERE worker_id=?1 AND status='active' "
        "ORDER BY created_at LIMIT 1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id));
    VisualPolicy policy;
    std::optional<nlohmann::json> parsed = text && *text ? store::parse_json_column(**text) : std::nullopt;
    if (!parsed)
        return policy;
    if (const std::string* instructions = json::text_member(*parsed, "instructions"))
        policy.instructions = *instructions;
    // Only a real JSON boolean counts; the text "true" leaves on-image text off.
    if (const nlohmann::json* allow = json::object_member(*parsed, "allowOnImageText"); allow && allow->is_boolean())
        policy.allow_on_image_text = allow->get<bool>();
    return policy;
}

// The item's own direction, else the campaign's, each only when it says something.
std::optional<std::string> image_direction(const nlohmann::json& choices, const VisualPolicy& policy) {
    // Order gives precedence, and a blank entry does not block the next: an item direction of
    // spaces with the campaign's " Soft light " yields "Soft light".
    for (const std::string* candidate :
         {json::text_member(choices, "imageDirection"), policy.instructions ? &*policy.instructions : nullptr})
        if (candidate && !support::trim_white_space(*candidate).empty())
            return std::string(support::trim_white_space(*candidate));
    return std::nullopt;
}

// The reference decides both the opening and the closing rules, so the two must agree on
// `referenced`. Without one, audience "cafe owners" and direction "soft light" begin "Create an
// original, polished campaign image for cafe owners. Visual direction: soft light." Without a
// direction that middle sentence is left out.
std::string image_prompt(bool referenced, std::string_view audience, const std::optional<std::string>& direction) {
    std::string prompt;
    if (referenced)
        prompt =
            "Create a polished, professional product-marketing photograph around the supplied product or brand image. "
            "Preserve the physical product, packaging, proportions, colors, labels, and brand marks exactly. Generate "
            "only the setting, lighting, composition, and supporting non-product elements. The intended audience is ";
    else
        prompt = "Create an original, polished campaign image for ";
    prompt.append(audience).append(".");
    if (direction)
        prompt.append(" Visual direction: ").append(*direction).append(".");
    if (referenced)
        prompt.append(" Do not use written post copy as visual input, and do not invent an offer, price, statistic, "
                      "or product claim.");
    else
        prompt.append(" Use the approved brand direction without inventing an offer, price, statistic, product "
                      "claim, or brand logo. Written post copy is a separate artifact and must not be used as visual "
                      "input.");
    return prompt;
}

}  // namespace

std::string campaign_image_model(std::string_view account_model, std::optional<double> max_request_cost_usd) {
    // The lower bound is included and the upper is not: 0.054 and 0.06 choose the lighter model,
    // 0.087 keeps the full one. A limit below 0.054, or none at all, also keeps the account's
    // model, as does any account model other than the full one.
    if (account_model == k_full_model && max_request_cost_usd && *max_request_cost_usd >= 0.054 &&
        *max_request_cost_usd < 0.087)
        return "gemini-3.1-flash-lite-image";
    return std::string(account_model);
}

Result<nlohmann::json> generate_campaign_image(std::string_view worker_id, std::string_view occurrence_id,
                                               const nlohmann::json& decisions,
                                               const creative::StepImageSaveWork& also) {
    const nlohmann::json& choices = json::member_or_null(decisions, "decisions");
    const std::string* mode = json::text_member(choices, "imageMode");
    // An absent or non-text mode is treated like "none".
    if (!mode || *mode == "none")
        return fail("This Campaign item does not request an image");

    records::GenerateStepImageInput input;
    {
        // Closed before the provider is asked, so no store lock is held while it works.
        store::Database connection = TRY(store::open_database());
        std::optional<std::string> reference = TRY(reference_artifact(connection, worker_id));
        // Only these modes insist on a reference. Under other modes a stored reference is still
        // used, both in the prompt and as the request's artifact.
        if ((*mode == "user_supplied" || *mode == "reference_preferred") && !reference)
            return fail("Add a product or brand image for this Campaign item, then retry its image.");
        std::optional<ImageAccount> account = TRY(google_image_account(connection));
        if (!account)
            return fail("Connect a Google image account before this Campaign can create its visual");
        const ImageBudget budget = TRY(image_budget(connection, worker_id));
        const VisualPolicy policy = TRY(visual_policy(connection, worker_id));

        // Both lookups tolerate missing levels; anything but text becomes "the approved audience"
        // in the prompt.
        const nlohmann::json& audience =
            json::member_or_null(json::member_or_null(decisions, "sharedDecisions"), "audience");
        input.worker_id = std::string(worker_id);
        // The same step id that image_budget filters on, so the limits read belong to the step
        // this request names.
        input.plan_step_id = "marketing-image";
        input.step_type = "image_generation";
        input.title = "Campaign image";
        input.prompt = image_prompt(reference.has_value(),
                                    audience.is_string() ? audience.get_ref<const std::string&>() : "the approved audience",
                                    image_direction(choices, policy));
        input.provider_id = "google";
        // The model follows the same per-request limit that is sent as max_cost_usd below, so a
        // change to one affects the other.
        input.model_id = campaign_image_model(account->model, budget.per_request);
        input.credential_reference = account->id;
        input.reference_artifact_id = reference;
        input.size = "1536x1024";
        input.quality = "medium";
        input.max_cost_usd = budget.per_request;
        input.max_daily_cost_usd = budget.daily;
        input.max_7_day_cost_usd = budget.seven_days;
        input.max_30_day_cost_usd = budget.thirty_days;
        // Built from the occurrence alone, so a repeated call for one occurrence carries the same
        // key: occurrence "occ-7" gives "campaign-image:occ-7".
        input.request_key = "campaign-image:" + std::string(occurrence_id);
        input.campaign_occurrence_id = std::string(occurrence_id);
        input.allow_on_image_text = policy.allow_on_image_text;
    }
    // Runs after the block has closed the connection; `input` owns its strings, so nothing in it
    // depends on the store any more.
    return creative::generate_step_image_with(input, also);
}

}  // namespace tovik::marketing::images
