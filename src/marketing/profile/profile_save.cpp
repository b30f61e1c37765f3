/*
 * Turns profile input into one row per worker in `marketing_profiles`. The save checks goal,
 * audience, formats and approval policy, then passes any brand context through the normalizer, and
 * opens the database only once all of that has succeeded. A refusal at any check therefore leaves
 * the stored profile untouched. After the upsert, the workspace is built over the same connection,
 * so the answer includes the new row.
 */
#include "marketing/profile/profile_save.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/profile/content_formats.h"
#include "marketing/fetch/public_web_source.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/marketing_inputs.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

struct TextKey {
    std::string_view name;
    std::size_t limit;
};

constexpr TextKey k_text_keys[] = {
    {"brandName", 120}, {"website", 500}, {"description", 4000}, {"voiceGuidance", 4000}, {"marketFit", 4000},
};
constexpr std::string_view k_list_keys[] = {"voiceTraits", "competitors", "differentiators", "contentBoundaries"};
constexpr std::size_t k_list_items = 30;
constexpr std::size_t k_list_item_bytes = 180;

}  // namespace

// Builds a fresh object instead of editing the input, so unknown keys drop out by never being
// copied. Text keys are handled first, then lists, and the first broken limit ends the whole call
// with nothing returned in part.
Result<nlohmann::json> normalize_brand_context(const nlohmann::json& input) {
    if (!input.is_object())
        return fail("Campaign brand details must be a structured object");
    nlohmann::json context = nlohmann::json::object();
    for (const TextKey& key : k_text_keys) {
        auto found = input.find(key.name);
        // A value of the wrong type counts as absent, not as an error: `"brandName": 7` is
        // skipped.
        if (found == input.end() || !found->is_string())
            continue;
        std::string_view value = support::trim_white_space(found->get_ref<const std::string&>());
        // The limit applies after trimming and is inclusive: a brandName of size 120 passes and
        // 121 is refused, while surrounding spaces never count.
        if (value.size() > key.limit)
            return fail("Keep " + std::string(key.name) + " under " + std::to_string(key.limit) + " characters");
        if (value.empty())
            continue;
        // Runs after the empty check, so a blank website is left out instead of being refused as a
        // bad source.
        if (key.name == "website")
            TRY(fetch::check_public_web_source(value));
        context[std::string(key.name)] = value;
    }
    for (std::string_view key : k_list_keys) {
        auto found = input.find(key);
        nlohmann::json kept = nlohmann::json::array();
        if (found != input.end() && found->is_array()) {
            // Counts raw elements before blanks and duplicates are removed, so 31 copies of one
            // word are refused although a single item would remain.
            if (found->size() > k_list_items)
                return fail("Keep " + std::string(key) + " to 30 items or fewer");
            // Holds views into the strings of `input`, which stays alive and unchanged for the
            // whole call.
            std::vector<std::string_view> seen;
            for (const nlohmann::json& element : *found) {
                if (!element.is_string())
                    continue;
                std::string_view item = support::trim_white_space(element.get_ref<const std::string&>());
                if (item.size() > k_list_item_bytes)
                    return fail("Keep each " + std::string(key) + " item under 180 characters");
                // Comparison is exact after trimming, and the first occurrence keeps its place: ["
                // Fast ", "Fast", "", 3, "fast"] becomes ["Fast", "fast"].
                if (item.empty() || std::find(seen.begin(), seen.end(), item) != seen.end())
                    continue;
                seen.push_back(item);
                kept.push_back(item);
            }
        }
        // Written even when the key was missing or not an array, so readers find a list under each
        // of the four names.
        context[std::string(key)] = std::move(kept);
    }
    return context;
}

Result<nlohmann::json> save_marketing_profile(const records::MarketingProfileInput& input) {
    // Trimming serves this test only; the statement below stores goal and audience as they were
    // given.
    if (support::trim_white_space(input.goal).empty() || support::trim_white_space(input.audience).empty())
        return fail("Add a marketing goal and intended audience");
    nlohmann::json formats = nlohmann::json::array();
    for (const std::string& format : input.formats) {
        if (!find_marketing_format(format))
            return fail("One of the selected marketing formats is not supported");
        formats.push_back(format);
    }
    if (input.approval_policy && *input.approval_policy != "always_ask" &&
        *input.approval_policy != "ask_before_publishing")
        return fail("Choose a supported campaign approval policy");
    // Stays empty when the input has no brand context, which reaches the statement as NULL and is
    // what lets COALESCE tell "not sent" from "sent but empty".
    std::optional<std::string> brand_context;
    if (input.brand_context)
        brand_context = json::to_text(TRY(normalize_brand_context(*input.brand_context)));

    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    // The update branch reads ?6 and ?7 directly, not through `excluded`. The excluded row already
    // carries the insert defaults, so using it would reset a stored policy to 'always_ask'
    // whenever the input omits one. `created_at` is missing from the update list and so keeps its
    // first value.
    TRY(store::execute(
        connection,
        "INSERT INTO marketing_profiles(worker_id,goal,audience,formats_json,cadence_json,approval_policy,"
        "brand_context_json,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,COALESCE(?6,'always_ask'),"
        "COALESCE(?7,'{}'),?8,?8) ON CONFLICT(worker_id) DO UPDATE SET goal=excluded.goal,"
        "audience=excluded.audience,formats_json=excluded.formats_json,cadence_json=excluded.cadence_json,"
        "approval_policy=COALESCE(?6,approval_policy),brand_context_json=COALESCE(?7,brand_context_json),"
        "updated_at=excluded.updated_at",
        input.worker_id, input.goal, input.audience, json::to_text(formats), json::to_text(input.cadence), input.approval_policy,
        brand_context, store::now_ms()));
    return build_marketing_workspace(connection, input.worker_id);
}

}  // namespace tovik::marketing
