/*
 * Gathers what marketing content may rest on and shapes it for the AI context. Loading goes in a
 * fixed order: the business profile, the worker's confirmed facts, then the source versions named
 * by the caller. Each becomes an item with an id, a label, text and a role, and facts also carry a
 * structured list that is computed on first need and stored. The second public function maps the
 * finished items to context entries without touching the database, so loading comes first.
 */
#include "marketing/grounding_items.h"

#include <algorithm>
#include <optional>

#include "facts/fact_text_analysis.h"
#include "records/engine/json_forms.h"
#include "records/grounding/grounding_facts.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::marketing {

namespace {

using nlohmann::json;

// Ends the whole load when a cited source cannot be found.
constexpr std::string_view k_source_unavailable =
    "One of the approved sources behind this content is no longer available, so Tovik cannot confirm it.";

// `structured_json` and `parser_version` are empty until a fact list has been stored for the row.
struct ConfirmedFactRow {
    std::string id;
    std::string statement;
    std::int64_t version = 0;
    std::optional<std::string> structured_json;
    std::optional<std::int64_t> parser_version;
};

// Reads by position and must match the column order of the SELECT in standing_facts. The first
// column that does not read fails the row.
Result<ConfirmedFactRow> read_fact_row(const store::Row& row) {
    ConfirmedFactRow fact;
    fact.id = TRY(row.text(0));
    fact.statement = TRY(row.text(1));
    fact.version = TRY(row.integer(2));
    fact.structured_json = TRY(row.optional_text(3));
    fact.parser_version = TRY(row.optional_integer(4));
    return fact;
}

// The worker's facts that stand, oldest first. A row that does not read is left out, and
// a failure while stepping keeps the rows read before it: one damaged row must not hide
// every other fact the user confirmed.
Result<std::vector<ConfirmedFactRow>> standing_facts(store::Database& connection, std::string_view worker_id) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,statement,version,structured_json,parser_version FROM marketing_confirmed_facts "
        "WHERE worker_id=?1 AND revoked_at IS NULL ORDER BY created_at"));
    TRY(statement.bind_all(worker_id));
    std::vector<ConfirmedFactRow> facts;
    // Preparing and binding still return their errors; from here on, a failed step ends the loop
    // just as the last row does.
    while (true) {
        Result<bool> stepped = statement.step();
        if (!stepped || !*stepped)
            break;
        if (Result<ConfirmedFactRow> fact = read_fact_row(statement.row()))
            facts.push_back(std::move(*fact));
    }
    return facts;
}

// The stored list of a fact when it reads as approved facts, each renumbered under the
// fact's reference id in list order.
std::optional<std::vector<records::ApprovedFact>> stored_fact_list(const std::optional<std::string>& text,
                                                                   std::string_view reference) {
    if (!text)
        return std::nullopt;
    auto list = records::read_from_text<std::vector<records::ApprovedFact>>(*text);
    if (!list)
        return std::nullopt;
    // The stored ids may stem from an earlier reference, so they are rewritten to the one in use
    // now: for "f1@v2p3" the entries become "f1@v2p3#0", "f1@v2p3#1" and so on.
    for (std::size_t index = 0; index < list->size(); ++index)
        (*list)[index].id = std::string(reference) + "#" + std::to_string(index);
    return std::move(*list);
}

// The fact list of a confirmed statement, computed once and stored beside it: a fact that
// has none, or one that no longer reads, gets it now, and later loads read it back.
Result<std::vector<records::ApprovedFact>> confirmed_fact_list(store::Database& connection,
                                                               const ConfirmedFactRow& fact,
                                                               std::string_view reference) {
    if (auto stored = stored_fact_list(fact.structured_json, reference))
        return std::move(*stored);
    std::vector<records::ApprovedFact> computed = facts::normalize_fact_segments(
        reference, fact.statement, records::FactConfirmation::user_confirmed, static_cast<std::uint32_t>(fact.version));
    // Stores list and parser version in one statement, so the version on the row belongs to the
    // list beside it.
    TRY(store::execute(connection,
                       "UPDATE marketing_confirmed_facts SET structured_json = ?2, parser_version = ?3 WHERE id = ?1",
                       fact.id, records::write_text(computed), k_fact_parser_version));
    return computed;
}

// None means that the worker has no profile row, which is different from a failed read, passed on
// as an error.
Result<std::optional<std::string>> profile_audience(store::Database& connection, std::string_view worker_id) {
    return store::query_row(
        connection, "SELECT audience FROM marketing_profiles WHERE worker_id=?1",
        [](const store::Row& row) { return row.text(0); }, worker_id);
}

// The worker's purpose; a missing worker, a NULL purpose and a failed read all count as
// no purpose, which leaves the business line empty rather than stopping the run.
std::string worker_purpose(store::Database& connection, std::string_view worker_id) {
    auto purpose = store::query_row(
        connection, "SELECT purpose FROM workers WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, worker_id);
    // The three tests peel off the layers in turn: the read failed, no worker row, a NULL purpose.
    // Each must hold before the next may be dereferenced.
    if (!purpose || !*purpose || !**purpose)
        return {};
    return ***purpose;
}

struct CitedVersion {
    std::string content;
    std::string label;
};

// The join ties the version to its source's worker, so an id that belongs to another worker gives
// none, just like an unknown id.
Result<std::optional<CitedVersion>> cited_version(store::Database& connection, std::string_view worker_id,
                                                  std::string_view version_id) {
    return store::query_row(
        connection,
        "SELECT v.content,s.label FROM marketing_source_versions v JOIN marketing_sources s ON s.id=v.source_id "
        "WHERE v.id=?1 AND s.worker_id=?2",
        [](const store::Row& row) -> Result<CitedVersion> { return CitedVersion{TRY(row.text(0)), TRY(row.text(1))}; },
        version_id, worker_id);
}

// These names reach the context entry twice, as its "role" and in its source type. Evidence leaves
// the switch for the last return, which also gives the function a result on every path.
std::string_view role_name(GroundingRole role) {
    switch (role) {
    case GroundingRole::identity:
        return "identity";
    case GroundingRole::audience:
        return "audience";
    case GroundingRole::evidence:
        break;
    }
    return "evidence";
}

}  // namespace

Result<std::vector<MarketingGroundingItem>> load_marketing_grounding_items(store::Database& connection,
                                                                           std::string_view worker_id,
                                                                           std::span<const std::string> source_refs) {
    std::vector<MarketingGroundingItem> items;
    // The profile row decides about both business items: without one neither is added. With one,
    // the identity item is added even when the purpose is empty.
    if (std::optional<std::string> audience = TRY(profile_audience(connection, worker_id))) {
        const std::string worker(worker_id);
        items.push_back({"business-name:" + worker, "Your business", worker_purpose(connection, worker_id), nullptr,
                         GroundingRole::identity});
        items.push_back({"business-audience:" + worker, "Who this is for", std::move(*audience), nullptr,
                         GroundingRole::audience});
    }
    for (ConfirmedFactRow& fact : TRY(standing_facts(connection, worker_id))) {
        // The id names the exact wording and parse: fact "f1" at version 2 with no parser version
        // gives "f1@v2p0". A changed statement version thus gets a new id.
        const std::string reference =
            fact.id + "@v" + std::to_string(fact.version) + "p" + std::to_string(fact.parser_version.value_or(0));
        // Has to run before the statement is moved into the item below, because computing a
        // missing list reads it.
        json structured = records::to_value(TRY(confirmed_fact_list(connection, fact, reference)));
        items.push_back({reference, "You confirmed this", std::move(fact.statement), std::move(structured),
                         GroundingRole::evidence});
    }
    for (const std::string& reference : source_refs) {
        // Skips a reference that is already an item, be it a fact, a business item or an earlier
        // source, so ids named twice give one item. The scan covers all items so far, which makes
        // the order of the three groups matter.
        if (std::ranges::any_of(items, [&](const MarketingGroundingItem& item) { return item.id == reference; }))
            continue;
        std::optional<CitedVersion> version = TRY(cited_version(connection, worker_id, reference));
        // Unlike a damaged fact, which is left out, a cited source that is gone stops the load,
        // because the content was built on it.
        if (!version)
            return fail(std::string(k_source_unavailable));
        items.push_back({reference, std::move(version->label), std::move(version->content), nullptr,
                         GroundingRole::evidence});
    }
    return items;
}

// Gives one entry per item in the same order. `now_ms` comes from the caller, so all entries of a
// call share one timestamp.
std::vector<records::AiContextItem> marketing_grounding_context_items(std::span<const MarketingGroundingItem> items,
                                                                      std::int64_t now_ms) {
    std::vector<records::AiContextItem> context;
    context.reserve(items.size());
    for (const MarketingGroundingItem& item : items) {
        const std::string role(role_name(item.role));
        records::AiContextItem entry;
        entry.id = item.id;
        entry.category = "current_stage_inputs";
        // `structured` is null for everything but confirmed facts; the key is present in each
        // entry all the same.
        entry.value = json{{"label", item.label}, {"text", item.text}, {"role", role}, {"structured", item.structured}};
        // Source type and source id vary by item, for example "marketing_identity" for the
        // business item; the flags and the version are the same for all.
        entry.provenance = {.source_type = "marketing_" + role,
                            .source_id = item.id,
                            .entered_by_user = false,
                            .imported = true,
                            .ai_generated = false,
                            .user_confirmed = true,
                            .approved_for_automatic_reuse = true,
                            .timestamp = now_ms,
                            .version = "1"};
        context.push_back(std::move(entry));
    }
    return context;
}

}  // namespace tovik::marketing
