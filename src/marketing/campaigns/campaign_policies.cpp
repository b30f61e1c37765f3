/*
 * Saves a campaign's copy, visual and call-to-action choices, and attaches or removes the creative
 * of a single campaign item. Policy choices are checked first, then written, then handed to an
 * installed hook on the same connection, so the hook must be installed before a policy save can
 * succeed. The creative path needs no hook and does its lookups and writes in one immediate
 * transaction. Both paths end by building the workspace of the worker they read from the store,
 * not one named by the input.
 */
#include "marketing/campaigns/campaign_policies.h"

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/workspace/workspace.h"
#include "records/marketing/campaign_inputs.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "support/installed.h"
#include "support/text.h"
#include "support/text_lists.h"

namespace tovik::marketing {

namespace {

// The call after a save, installed by the application.
support::Installed<CampaignPoliciesSaved> g_policies_saved;

// Trimmed, and none when nothing is left.
std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    std::string_view value = support::trim_white_space(*text);
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

// An absent text passes, and a text exactly at the limit passes too; callers trim first, so
// surrounding white space does not count.
Result<> check_length(const std::optional<std::string>& text, std::size_t limit, std::string_view refusal) {
    if (text && text->size() > limit)
        return fail(std::string(refusal));
    return {};
}

}  // namespace

void install_campaign_policies_saved(CampaignPoliciesSaved hook) { g_policies_saved.install(std::move(hook)); }

CampaignPoliciesSaved installed_campaign_policies_saved() { return g_policies_saved.get(); }

// Refusals over the choices come before the store is opened, so a rejected choice leaves the
// campaign as it was.
Result<nlohmann::json> save_marketing_campaign_policies(const CampaignPolicyChoice& choice) {
    if (!support::contains({"none", "prepare", "use_own"}, choice.copy_mode))
        return fail("Choose how this campaign should handle written copy.");
    if (!support::contains({"none", "user_supplied", "fresh_generation", "reference_preferred"}, choice.visual_mode))
        return fail("Choose how this campaign should handle visuals.");
    std::optional<std::string> instructions = trimmed_or_none(choice.visual_instructions);
    TRY(check_length(instructions, 4000, "Keep the visual direction under 4,000 characters."));
    // "  Spring  " becomes "Spring"; a blank name becomes none, which the update below reads as
    // keeping the present name.
    std::optional<std::string> name = trimmed_or_none(choice.campaign_name);
    TRY(check_length(name, 120, "Keep the campaign name under 120 characters."));
    // An absent mode is accepted and means that the call to action stays unchanged, unlike "none",
    // which is itself a mode that gets stored.
    if (choice.cta_mode && !support::contains({"none", "custom", "suggest", "sign_up", "contact", "shop_now",
                                               "book_now", "learn_more"},
                                              *choice.cta_mode))
        return fail("Choose a supported call to action.");
    std::optional<std::string> cta_text = trimmed_or_none(choice.cta_text);
    TRY(check_length(cta_text, 200, "Keep the custom call to action under 200 characters."));

    // A campaign's program keeps following the policies it mirrored last; policies saved
    // without it would leave the program doing what the user just turned off.
    CampaignPoliciesSaved saved = installed_campaign_policies_saved();
    if (!saved)
        return fail("Campaign programs are not available in this build, so these choices cannot be saved.");

    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    auto worker = store::query_row(connection, "SELECT worker_id FROM marketing_campaigns WHERE id=?1",
                                   [](const store::Row& row) { return row.text(0); }, choice.campaign_id);
    // A failed query and an unknown campaign id get the same refusal; past this point the worker
    // is known.
    if (!worker || !*worker)
        return fail("That campaign is no longer available.");
    nlohmann::json copy_policy = {{"mode", choice.copy_mode}};
    // Missing or blank instructions are stored as an explicit JSON null, so the key is present
    // either way.
    nlohmann::json visual_policy = {{"allowOnImageText", choice.allow_on_image_text},
                                    {"instructions", instructions ? nlohmann::json(*instructions) : nullptr},
                                    {"mode", choice.visual_mode}};
    // The visual policy text goes into both visual_policy_json and media_policy_json, which keeps
    // the two columns equal. The call-to-action text follows the mode: with "shop_now" and no text
    // the old text is cleared to NULL, while with no mode the old text stays even if a new one was
    // given.
    TRY(store::execute(connection,
                       "UPDATE marketing_campaigns SET copy_policy_json=?2,visual_policy_json=?3,media_policy_json=?3,"
                       "name=COALESCE(?4,name),cta_mode=COALESCE(?5,cta_mode),"
                       "cta_text=CASE WHEN ?5 IS NULL THEN cta_text ELSE ?6 END,updated_at=?7 WHERE id=?1",
                       choice.campaign_id, json::to_text(copy_policy), json::to_text(visual_policy), name,
                       choice.cta_mode, cta_text, store::now_ms()));
    // The hook runs after the update, so it can read the new policies through this connection; if
    // it fails, its error is answered instead of the workspace.
    TRY(saved(connection, **worker));
    return build_marketing_workspace(connection, **worker);
}

Result<nlohmann::json> set_campaign_occurrence_creative(const records::SetCampaignOccurrenceCreativeInput& input) {
    if (input.media_type != "image" && input.media_type != "video")
        return fail("Choose an image or video for this campaign item");
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::string worker_id;
    {
        // The worker lookup, the removal, the approval check and the insert share this
        // transaction, so no other writer can change the approval between its check and the
        // attachment.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        std::optional<std::string> worker = TRY(store::query_row(
            connection,
            "SELECT c.worker_id FROM marketing_campaign_occurrences o JOIN marketing_campaigns c ON c.id=o.campaign_id "
            "WHERE o.id=?1",
            [](const store::Row& row) { return row.text(0); }, input.occurrence_id));
        if (!worker)
            return fail("Campaign item not found");
        worker_id = std::move(*worker);
        // The removal covers one media type: choosing an image replaces the item's image and
        // leaves its video attached. Without an artifact id this is the whole change, which is how
        // a creative is detached.
        TRY(store::execute(connection,
                           "DELETE FROM marketing_campaign_occurrence_creatives WHERE occurrence_id=?1 AND media_type=?2",
                           input.occurrence_id, input.media_type));
        if (input.artifact_id) {
            // The artifact must belong to the campaign's worker, match the media type and have its
            // current version approved. One approved at version 2 whose current version is 3 is
            // refused.
            std::optional<std::string> version = TRY(store::query_row(
                connection,
                "SELECT approved_version_id FROM creative_artifacts WHERE id=?1 AND worker_id=?2 AND media_type=?3 "
                "AND status='approved' AND approved_version_id=current_version_id",
                [](const store::Row& row) { return row.text(0); }, *input.artifact_id, worker_id, input.media_type));
            // This return comes before the commit, so the removal above does not take effect and
            // the earlier creative stays.
            if (!version)
                return fail("Approve that creative before attaching it to this campaign item");
            // The approved version's id is stored beside the artifact's, so the row records
            // exactly which version was attached.
            TRY(store::execute(connection,
                               "INSERT INTO marketing_campaign_occurrence_creatives(occurrence_id,artifact_id,"
                               "artifact_version_id,media_type,role,created_at) VALUES(?1,?2,?3,?4,'primary',?5)",
                               input.occurrence_id, *input.artifact_id, *version, input.media_type, store::now_ms()));
        }
        TRY(transaction.commit());
    }
    return build_marketing_workspace(connection, worker_id);
}

}  // namespace tovik::marketing
