/*
 * Turns one input into a stored image by passing a chain of gates, each returning its own sentence
 * on failure. Prompt, campaign item, model, price, reference picture and cost limit are checked
 * first, then the credential is resolved and the HTTP request built, all before any money is
 * reserved. The reservation id then follows the outcome through "failed", "provider_accepted" and
 * "completed". Database connections live in short blocks, so none is held across the provider
 * call. The order matters: a check moved below the reservation would leave a reserved cost behind
 * when it refuses.
 */
#include "creative/images/image_generation.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "ai/provider_connection_queries.h"
#include "ai/provider_errors.h"
#include "creative/budgets/cost_reservations.h"
#include "creative/images/generated_image_storage.h"
#include "creative/images/image_provider.h"
#include "creative/records/media_files.h"
#include "platform/images/picture_decoding.h"
#include "step_config/step_content_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::creative {

namespace {

// Applies to the trimmed prompt as the user wrote it; the requirement text appended later does not
// count against it.
constexpr std::size_t k_prompt_limit = 4000;

constexpr std::string_view k_no_text_requirement =
    "Hard requirement: render no words, letters, captions, headlines, labels, watermarks, logos, or typography "
    "anywhere in the image. Marketing copy is a separate artifact and must not appear in this image.";
// Chosen when a reference picture is sent: a flat ban on lettering would contradict keeping the
// text already printed on the product.
constexpr std::string_view k_reference_text_requirement =
    "Hard requirement: do not add any new words, letters, captions, headlines, labels, watermarks, or typography. "
    "Preserve only text that already exists on the supplied physical product, packaging, or original brand mark. "
    "Marketing copy is a separate artifact and must not appear in this image.";

// Rounds for the refusal message, so 0.0386 reads "0.039". Both amounts shown there are below one
// dollar, which fits the buffer easily.
std::string three_decimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

// Pairs a model with its provider, so a known model under the wrong provider is refused, and so is
// any provider other than these two.
bool model_of_provider(std::string_view provider, std::string_view model) {
    if (provider == "openai")
        return model == "gpt-image-2";
    if (provider == "google")
        return model == "gemini-3.1-flash-image" || model == "gemini-3.1-flash-lite-image";
    return false;
}

// Reads the current version of an image artifact owned by this worker and returns its bytes once
// they match the recorded type and decode as a picture. The version id travels along because the
// fingerprint and the saved record name the exact version used, not just the artifact.
Result<ReferenceImage> load_reference_image(std::string_view artifact_id, std::string_view worker_id) {
    struct Row {
        std::string version_id;
        std::string path;
        std::string mime_type;
    };
    // Declared outside the block so that the row outlives the connection, which closes before the
    // file is read and decoded.
    std::optional<Row> row;
    {
        auto connection = TRY(store::open_database());
        // An artifact of another worker, one that is not an image and one without a current
        // version all give no row, hence the same answer below. The version's own MIME type wins;
        // the artifact's fills in when it is null.
        row = TRY(store::query_row(
            connection,
            "SELECT v.id,v.output_file_reference,COALESCE(v.mime_type,a.mime_type) FROM creative_artifacts a JOIN "
            "creative_artifact_versions v ON v.id=a.current_version_id WHERE a.id=?1 AND a.worker_id=?2 AND "
            "a.media_type='image'",
            [](const store::Row& r) -> Result<Row> { return Row{TRY(r.text(0)), TRY(r.text(1)), TRY(r.text(2))}; },
            artifact_id, worker_id));
    }
    if (!row)
        return fail("Add a product or brand image before creating Marketing artwork");
    ManagedFileRead file = read_managed_file(row->path);
    if (!file.ok) {
        switch (file.problem) {
        case ManagedFileProblem::folder: return fail(file.folder_error);
        case ManagedFileProblem::missing: return fail("The selected product image is missing");
        case ManagedFileProblem::outside:
            return fail("The selected product image is outside Tovik's managed content folder");
        case ManagedFileProblem::unreadable: return fail("The selected product image could not be read");
        }
    }
    // The type is checked against the bytes before decoding, since this recorded type is what the
    // provider is later told.
    TRY(check_media_file_type(row->mime_type, file.bytes));
    if (!platform::images::decode_picture(file.bytes))
        return fail("The selected product image is not readable");
    return ReferenceImage{std::string(artifact_id), row->version_id, row->mime_type, std::move(file.bytes)};
}

}  // namespace

std::optional<double> image_generation_price(std::string_view model_id, std::string_view size,
                                             std::string_view quality) {
    // The level doubles as the index into the price arrays, so an unknown quality must leave
    // before any lookup; -1 would read outside the array.
    const int level = quality == "low" ? 0 : quality == "medium" ? 1 : quality == "high" ? 2 : -1;
    if (level < 0)
        return std::nullopt;
    if (model_id == "gpt-image-2") {
        if (size == "1024x1024")
            return std::array{0.006, 0.053, 0.211}[level];
        if (size == "1536x1024" || size == "1024x1536")
            return std::array{0.005, 0.041, 0.165}[level];
        return std::nullopt;
    }
    // Size plays no part in the Google prices. An unsupported size passes here and is refused
    // later by google_image_shape, still before the reservation.
    if (model_id == "gemini-3.1-flash-image")
        return std::array{0.045, 0.067, 0.101}[level];
    // Low and medium cost the same on this model; high has no price, so it is refused.
    if (model_id == "gemini-3.1-flash-lite-image" && level < 2)
        return 0.0336;
    return std::nullopt;
}

Result<nlohmann::json> generate_step_image(const records::GenerateStepImageInput& input) {
    return generate_step_image_with(input, {});
}

Result<nlohmann::json> generate_step_image_with(const records::GenerateStepImageInput& input,
                                                const StepImageSaveWork& also) {
    const std::string prompt(support::trim_white_space(input.prompt));
    if (prompt.empty())
        return fail("Describe the image you want Tovik to prepare");
    // Measures decoded characters rather than bytes, so accented or non-Latin text is not cut
    // short: 4,000 pass, 4,001 do not.
    if (support::decode_utf8(prompt).size() > k_prompt_limit)
        return fail("Keep the image description under 4,000 characters");
    // Ties the campaign item to this worker through its campaign, so an image cannot be filed
    // under another worker's item.
    if (input.campaign_occurrence_id) {
        auto connection = TRY(store::open_database());
        if (!TRY(store::query_bool(connection,
                                   "SELECT EXISTS(SELECT 1 FROM marketing_campaign_occurrences o JOIN "
                                   "marketing_campaigns c ON c.id=o.campaign_id WHERE o.id=?1 AND c.worker_id=?2)",
                                   *input.campaign_occurrence_id, input.worker_id)))
            return fail("That Campaign item does not belong to this Task");
    }
    const bool referenced = input.reference_artifact_id.has_value();
    // From here on the extended text is what is sent, fingerprinted and recorded. An absent flag
    // counts as false, so the text ban applies by default.
    std::string effective_prompt = prompt;
    if (!input.allow_on_image_text.value_or(false))
        effective_prompt.append("\n\n").append(referenced ? k_reference_text_requirement : k_no_text_requirement);

    const std::string provider = input.provider_id.value_or("openai");
    // Any provider but "google" defaults to the OpenAI model, and the check below then refuses an
    // unknown provider.
    const std::string model =
        input.model_id.value_or(provider == "google" ? "gemini-3.1-flash-image" : "gpt-image-2");
    if (!model_of_provider(provider, model))
        return fail("That image model does not match the selected provider");
    const std::string size = input.size.value_or("1536x1024");
    const std::string quality = input.quality.value_or("medium");
    const auto price = image_generation_price(model, size, quality);
    if (!price)
        return fail("Choose a supported image size and quality");
    std::optional<ReferenceImage> reference;
    if (referenced)
        reference = TRY(load_reference_image(*input.reference_artifact_id, input.worker_id));
    // Adds a flat allowance to the table price, larger with a reference. The defaults give 0.041 +
    // 0.005 = 0.046, well under the 0.3 limit.
    const double estimate = *price + (reference ? 0.02 : 0.005);
    const double limit = input.max_cost_usd.value_or(provider == "openai" ? 0.3 : 0.15);
    // Infinity and NaN are refused first, because a comparison with NaN is false and would let any
    // estimate through.
    if (!std::isfinite(limit) || limit < 0)
        return fail("Choose a valid per-image limit or select No limit.");
    // Zero means no limit and skips the comparison. With a limit of 0.2, a high quality square
    // gpt-image-2 image with a reference is estimated at 0.211 + 0.02 = 0.231 and refused.
    if (limit > 0 && estimate > limit)
        return fail("This image is estimated at $" + three_decimals(estimate) + ", above the $" +
                    three_decimals(limit) + " limit. Choose a lower quality or explicitly raise the limit.");

    const ai::MediaProviderCredential account =
        TRY(ai::resolve_media_provider_credential(provider, input.credential_reference, "image_generation"));
    // The request holds a bare pointer to the reference, which lives until this function returns.
    // Building it before reserving means a bad shape or type costs nothing.
    const PreparedImageRequest request = TRY(prepare_image_request(
        {provider, model, size, quality, effective_prompt, reference ? &*reference : nullptr, account.base_url,
         account.api_key}));
    // Identifies the request by everything that shapes the image, plus the connection and the
    // caller's key. It uses the reference's version id, so replacing the product picture gives a
    // different fingerprint.
    const std::string fingerprint = sha1_hex_of_parts(
        {provider, account.connection_id, model, effective_prompt, size, quality,
         reference ? std::string_view(reference->version_id) : std::string_view(),
         input.request_key ? std::string_view(*input.request_key) : std::string_view()});

    std::string reservation;
    {
        auto connection = TRY(store::open_database());
        // An immediate transaction takes SQLite's write lock at the start, so no other writer can
        // slip in between checking the budgets and adding the reservation.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        reservation = TRY(reserve_media_cost(
            connection,
            {input.worker_id, input.plan_step_id, provider, account.connection_id, "image", model, fingerprint,
             estimate, input.max_daily_cost_usd, input.max_7_day_cost_usd, input.max_30_day_cost_usd},
            store::now_ms()));
        // Must succeed before anything is sent; a failed commit returns here and the provider is
        // not contacted.
        TRY(transaction.commit());
    }

    auto exchange = send_image_request(request);
    if (!exchange) {
        set_media_cost_reservation_status(reservation, "failed");
        return fail(exchange.error());
    }
    // An answer outside 2xx counts as not taken, so the reservation fails and the provider's error
    // body is turned into a readable sentence.
    if (exchange->status < 200 || exchange->status > 299) {
        set_media_cost_reservation_status(reservation, "failed");
        return fail(std::string(
            ai::provider_failure_message(ai::parse_provider_error_body(exchange->status, exchange->body))));
    }
    // Set before the answer is read. If reading, verifying or storing fails afterwards, the TRY
    // returns and the reservation stays "provider_accepted", since the provider did take the
    // request.
    set_media_cost_reservation_status(reservation, "provider_accepted");
    const ProviderImage provided = TRY(read_provider_image(provider, exchange->body));
    const GeneratedImage image = TRY(verify_generated_image(provided));
    // Filled by position, so the order must follow the struct. The estimate, table price and limit
    // are neighbouring doubles: swapping them would still compile and record wrong costs.
    GeneratedImageRecord record{input.worker_id,
                                input.plan_step_id,
                                input.step_type,
                                input.title,
                                input.campaign_occurrence_id,
                                input.allow_on_image_text.value_or(false),
                                estimate,
                                *price,
                                limit,
                                size,
                                quality,
                                input.reference_artifact_id,
                                reference ? std::optional<std::string>(reference->version_id) : std::nullopt,
                                effective_prompt,
                                exchange->provider_request_id,
                                provider,
                                model,
                                account.connection_id};
    // With `also`, the view it is given is read inside the recording transaction and is the
    // answer as it stands; without it, the view is read once the image is committed.
    std::optional<nlohmann::json> view;
    ImageSaveWork with_view;
    // Left empty without caller work, so the store step runs nothing extra. The lambda captures
    // locals by reference and is meant to run within the store call just below.
    if (also)
        with_view = [&](store::Database& db) -> Result<> {
            view = TRY(step_config::load_step_content_input(db, input.worker_id, input.plan_step_id));
            return also(db, *view);
        };
    store::Database connection = TRY(store_generated_image(record, image, with_view));
    // Reached once the image and its version are committed, so "completed" implies a stored image.
    set_media_cost_reservation_status(reservation, "completed");
    if (view)
        return std::move(*view);
    return step_config::load_step_content_input(connection, input.worker_id, input.plan_step_id);
}

}  // namespace tovik::creative
