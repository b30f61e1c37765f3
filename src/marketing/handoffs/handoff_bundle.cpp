/*
 * Gathers the approved copy and media of a draft from the store and detects when they no longer
 * match what was chosen earlier. Loading starts at the draft, follows its most recently updated
 * campaign occurrence and takes that occurrence's creatives, failing if one of them is out of
 * date. Two comparisons serve different needs: operator== weighs whole bundles with their media in
 * order, while the version check compares ids without regard to order.
 */
#include "marketing/handoffs/handoff_bundle.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/value_equality.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::marketing::handoffs {

bool HandoffBundle::operator==(const HandoffBundle& other) const {
    if (worker_id != other.worker_id || draft_version_id != other.draft_version_id || copy != other.copy ||
        media.size() != other.media.size())
        return false;
    // Entries are compared by position, so the same media in another order counts as a different
    // bundle. The size test above keeps the index in range for both lists.
    for (std::size_t i = 0; i < media.size(); ++i)
        if (!json::values_equal(media[i], other.media[i]))
            return false;
    return true;
}

Result<std::vector<nlohmann::json>> list_current_occurrence_creatives(store::Database& connection,
                                                                      std::string_view occurrence_id) {
    // The assigned, approved and current versions must all agree, so a creative that was edited or
    // approved again after it was assigned drops out of the result. The fixed ORDER BY matters
    // because HandoffBundle compares media by position.
    auto statement = TRY(connection.prepare(
        "SELECT c.artifact_id, c.media_type, c.artifact_version_id, c.role, a.title "
        "FROM marketing_campaign_occurrence_creatives c JOIN creative_artifacts a ON a.id = c.artifact_id "
        "WHERE c.occurrence_id=?1 AND a.status='approved' AND a.approved_version_id=c.artifact_version_id "
        "AND a.current_version_id=c.artifact_version_id "
        "ORDER BY CASE WHEN c.role='primary' THEN 0 ELSE 1 END, c.media_type, c.artifact_id"));
    TRY(statement.bind_all(occurrence_id));
    return store::list_rows(statement, [](const store::Row& row) -> Result<nlohmann::json> {
        // A missing title becomes JSON null, so the member is present in each entry.
        auto title = TRY(row.optional_text(4));
        return nlohmann::json{{"artifactId", TRY(row.text(0))},
                              {"mediaType", TRY(row.text(1))},
                              {"approvedVersionId", TRY(row.text(2))},
                              {"role", TRY(row.text(3))},
                              {"title", title ? nlohmann::json(*title) : nlohmann::json()}};
    });
}

Result<std::vector<nlohmann::json>> check_occurrence_creatives_current(store::Database& connection,
                                                                       std::string_view occurrence_id) {
    // Counts the assignments without any condition, to be set against the filtered list below.
    // With three assigned and two still current, 2 < 3 and the call fails instead of quietly
    // delivering less media.
    std::int64_t assigned = TRY(store::query_integer(
        connection, "SELECT COUNT(*) FROM marketing_campaign_occurrence_creatives WHERE occurrence_id=?1",
        occurrence_id));
    // An occurrence without creatives is valid and gives a delivery of copy alone.
    if (assigned == 0)
        return std::vector<nlohmann::json>{};
    auto current = TRY(list_current_occurrence_creatives(connection, occurrence_id));
    if (static_cast<std::int64_t>(current.size()) < assigned)
        return fail(
            "An assigned image or video has changed. Review and reattach its current version or remove it from the "
            "campaign item.");
    return current;
}

Result<HandoffBundle> load_approved_draft_copy(store::Database& connection, std::string_view draft_id) {
    struct Copy {
        std::string worker_id;
        std::string version_id;
        std::string content;
        std::optional<std::string> call_to_action;
    };
    // The join takes the current version and the WHERE clause requires the approved version to be
    // that same row. A draft edited after its approval therefore finds no row, just like an
    // unknown id.
    auto copy = TRY(store::query_row(
        connection,
        "SELECT d.worker_id, v.id, v.content, v.call_to_action FROM marketing_drafts d "
        "JOIN marketing_draft_versions v ON v.id = d.current_version_id AND v.draft_id = d.id "
        "WHERE d.id=?1 AND d.status='approved' AND d.approved_version_id = v.id",
        [](const store::Row& row) -> Result<Copy> {
            return Copy{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)), TRY(row.optional_text(3))};
        },
        draft_id));
    if (!copy)
        return fail("Approve this exact draft before sharing it.");
    HandoffBundle bundle{copy->worker_id, copy->version_id, copy->content, {}};
    // Content "Hello" with the call to action "Book now" gives "Hello", an empty line, then "Book
    // now". A blank call to action adds nothing, not even the line feeds.
    if (copy->call_to_action && !support::is_blank(*copy->call_to_action))
        bundle.copy += "\n\n" + *copy->call_to_action;
    // A draft can be linked from several occurrences; the latest update wins and the higher id
    // settles a tie. With no occurrence the media list stays empty.
    auto occurrence = TRY(store::query_row(
        connection,
        "SELECT id FROM marketing_campaign_occurrences WHERE draft_id=?1 ORDER BY updated_at DESC, id DESC LIMIT 1",
        [](const store::Row& row) { return row.text(0); }, draft_id));
    if (occurrence)
        bundle.media = TRY(check_occurrence_creatives_current(connection, *occurrence));
    return bundle;
}

Result<> check_handoff_bundle_unchanged(const records::DeliveryVersions& seen, std::string_view draft_version_id,
                                        const std::vector<nlohmann::json>& media) {
    std::vector<std::string> current;
    for (const nlohmann::json& item : media) {
        auto found = item.is_object() ? item.find("approvedVersionId") : item.end();
        // An entry without a text version id adds an empty id instead of being skipped, so it
        // still counts in the comparison.
        current.push_back(item.is_object() && found != item.end() && found->is_string() ? found->get<std::string>()
                                                                                          : std::string());
    }
    // Sorting copies of both lists removes order but keeps repeats: b, a, a equals a, b, a, while
    // a, b does not.
    std::vector<std::string> chosen = seen.media_version_ids;
    std::sort(current.begin(), current.end());
    std::sort(chosen.begin(), chosen.end());
    if (seen.draft_version_id != draft_version_id || current != chosen)
        return fail("The copy or its assigned media changed. Reopen delivery and review the current bundle.");
    return {};
}

}  // namespace tovik::marketing::handoffs
