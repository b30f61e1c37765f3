/*
 * Assembles one constant JSON document and shares it for the life of the process.
 * `build_foundation` writes the detailed entries by hand and uses the small helpers for entries of
 * a repeated shape; `creative_connector_foundation` builds it on first use and then hands out the
 * same object. Availability is written in as fixed values, so nothing here reflects whether an
 * account is connected.
 */
#include "creative/catalogue/capability_catalogue.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

namespace tovik::creative {

namespace {

using nlohmann::json;

json unavailable_connector_entries(std::initializer_list<std::string_view> ids) {
    // Made an array explicitly: a default-constructed `json` is null, and an empty id list would
    // then answer null instead of an empty list.
    json entries = json::array();
    for (std::string_view id : ids)
        entries.push_back({{"id", id}, {"available", false}, {"capabilities", json::array()}});
    return entries;
}

// The braces form an object, not an array, because each inner pair starts with a string. Changing
// a pair to another length would silently change the JSON type.
json unavailable_capability(std::string_view id) { return {{"id", id}, {"available", false}}; }

json image_model(std::string_view model_id, std::string_view label, bool is_default) {
    // The provider is derived from this one id, and every other id falls to "google".
    // "gpt-image-2" gives "openai", "gemini-3.1-flash-image" gives "google"; a model of a further
    // provider needs its own case here.
    json model = {{"providerId", model_id == "gpt-image-2" ? "openai" : "google"},
                  {"modelId", model_id},
                  {"label", label},
                  {"available", true},
                  {"connectionRequired", true},
                  {"operations", {"generate", "reference_edit"}}};
    // The key is left out for the other models instead of being set to false, so readers must
    // treat a missing "default" as not default.
    if (is_default)
        model["default"] = true;
    return model;
}

json build_foundation() {
    // The default image model is named here as a literal and marked again by the `true` flag under
    // "imageModels"; change both together, or the two sections disagree. The video entries share
    // `k_video_model_id` and cannot diverge that way.
    json capabilities = json::array({
        {{"id", "generate_image"},
         {"available", true},
         {"defaultProvider", "google"},
         {"defaultModel", "gemini-3.1-flash-image"},
         {"defaultQuality", "medium"},
         {"defaultSize", "1536x1024"},
         {"defaultInput", "reference_preferred"},
         {"blankCanvasAvailable", true},
         {"reviewRequired", true}},
        {{"id", "edit_image"},
         {"available", true},
         {"defaultProvider", "google"},
         {"defaultModel", "gemini-3.1-flash-image"},
         {"reviewRequired", true}},
        {{"id", "composite_product_image"},
         {"available", false},
         {"preferredProvider", "adobe"},
         {"preferredRoute", "firefly_precise_composite"},
         {"status", "connection_required"}},
        {{"id", "generate_video"},
         {"available", true},
         {"defaultProvider", "google"},
         {"defaultModel", k_video_model_id},
         {"defaultDurationSeconds", 4},
         {"defaultResolution", "720p"},
         {"defaultAspectRatio", "9:16"},
         {"defaultInput", "reference_preferred"},
         {"blankCanvasAvailable", true},
         {"asynchronous", true},
         {"reviewRequired", true}},
    });
    // These carry only an id and the unavailable flag, without provider, model or status, so a
    // reader must not expect those keys on every capability. They follow the detailed entries in
    // the array.
    for (std::string_view id : {"edit_video", "generate_audio", "generate_speech", "generate_music",
                                "populate_design_template", "export_design", "generate_presentation"})
        capabilities.push_back(unavailable_capability(id));
    // Video prices appear in two units. The first model gives whole thousandths of a dollar: 4
    // seconds at 720p come to 200 + 4 * 70 = 480, or 0.48 USD with the input reservation. The
    // second gives dollars per second under a different key, so the two must not be read alike.
    // `nlohmann::json` sorts object keys, so the order written here does not reach the output,
    // while array order does.
    return {
        {"artifactContract",
         {{"version", 3},
          {"versioned", true},
          {"secretReferencesOnly", true},
          {"inputModes", {"generated", "source_import", "user_supplied", "assisted_edit"}},
          {"referenceFirstNotRequired", true},
          {"userSuppliedContentAvailable", true},
          {"appManagedStorage", true},
          {"readableFileRequired", true},
          {"approvalRequired", true}}},
        {"compositingRoutes",
         json::array({{{"providerId", "adobe"},
                       {"routeId", "firefly_precise_composite"},
                       {"label", "Adobe Firefly Precise Composite"},
                       {"available", false},
                       {"connectionRequired", true},
                       {"preservesReferencePixels", true}}})},
        {"connectors", unavailable_connector_entries({"canva", "wordpress", "ghost", "webflow", "shopify", "instagram",
                                                      "facebook_pages", "x", "linkedin", "reddit", "tiktok",
                                                      "youtube", "newsletter", "cloud_storage", "generic_api"})},
        {"creativeCapabilities", std::move(capabilities)},
        {"imageModels", json::array({image_model("gemini-3.1-flash-image", "Nano Banana 2", true),
                                     image_model("gemini-3.1-flash-lite-image", "Nano Banana 2 Lite", false),
                                     image_model("gpt-image-2", "GPT Image 2", false)})},
        {"layoutDestinations",
         json::array({{{"providerId", "canva"},
                       {"routeId", "canva_autofill"},
                       {"label", "Canva brand-template handoff"},
                       {"available", false},
                       {"connectionRequired", true},
                       {"providerRole", "layout_destination"}}})},
        {"mediaGenerationAvailable", true},
        {"publishingAvailable", false},
        {"videoModels",
         json::array({{{"providerId", "google"},
                       {"modelId", k_video_model_id},
                       {"label", "Gemini Omni 1.2 Flash"},
                       {"available", true},
                       {"default", true},
                       {"preview", false},
                       {"connectionRequired", true},
                       {"operations", {"generate", "image_to_video"}},
                       {"outputMilliUsdPerSecond",
                        {{"720p", k_video_720p_milli_usd_per_second}, {"1080p", k_video_1080p_milli_usd_per_second}}},
                       {"inputReservationMilliUsd", k_video_input_reservation_milli_usd}},
                      {{"providerId", "openai"},
                       {"modelId", "sora-2"},
                       {"label", "Sora 2"},
                       {"available", false},
                       {"status", "adapter_pending"},
                       {"connectionRequired", true},
                       {"operations", {"generate", "image_to_video"}},
                       {"pricesPerSecondUsd", {{"720p", 0.1}}}}})},
    };
}

}  // namespace

const json& creative_connector_foundation() {
    // Initialisation of a local static runs once even when several threads arrive together, and
    // the object is const afterwards, so callers can read the reference without a lock. If
    // building throws, the next call tries again.
    static const json foundation = build_foundation();
    return foundation;
}

}  // namespace tovik::creative
