/*
 * Plans one campaign slot outside its schedule and then starts it, in two separate steps. The
 * first does its lookups and writes in a single transaction: request key, active definition, slot,
 * occurrence and the record of the key. The second dispatches the committed occurrence with that
 * connection already closed and reads back the runtime view. Since the plan is committed before
 * the dispatch, a retry with the same key finds the occurrence and dispatches it again.
 */
#include "campaigns/manual_campaign_runs.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_definition.h"
#include "campaigns/campaign_runtime.h"
#include "campaigns/campaign_tables.h"
#include "campaigns/occurrence_planning.h"
#include "json/parse.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

// `slot_id` is the slot as the request named it, empty when it named none, and not the slot that
// was then chosen.
struct EarlierRequest {
    std::string campaign_id;
    std::optional<std::string> slot_id;
    std::string occurrence_id;
};

Result<EarlierRequest> read_earlier_request(const store::Row& row) {
    return EarlierRequest{TRY(row.text(0)), TRY(row.optional_text(1)), TRY(row.text(2))};
}

struct ActiveDefinition {
    std::string version_id;
    std::string definition;
};

Result<ActiveDefinition> read_active_definition(const store::Row& row) {
    return ActiveDefinition{TRY(row.text(0)), TRY(row.text(1))};
}

}  // namespace

Result<ManualOccurrence> request_manual_campaign_occurrence(store::Database& connection,
                                                            const records::RunCampaignNowInput& input,
                                                            std::int64_t now) {
    // The write lock is taken before the key is looked up, so two simultaneous requests with one
    // key cannot both find it unused and plan twice.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // An empty key is refused, not treated as absent. The length counts bytes: 128 pass, 129 do
    // not.
    if (input.request_id && (input.request_id->empty() || input.request_id->size() > 128))
        return fail("Invalid campaign run request");
    if (input.request_id) {
        auto earlier = TRY(store::query_row(connection,
                                            "SELECT campaign_id,requested_slot_id,occurrence_id FROM "
                                            "campaign_manual_requests WHERE request_id=?1",
                                            read_earlier_request, *input.request_id));
        if (earlier) {
            // Compares what was asked, not what was run. If the first request named no slot and
            // got slot "a", a repeat without a slot matches, but a repeat naming "a" is refused. A
            // match answers before the definition is read, so later edits to the campaign do not
            // disturb a retry.
            if (earlier->campaign_id == input.id && earlier->slot_id == input.slot_id)
                return ManualOccurrence{earlier->campaign_id, earlier->occurrence_id};
            return fail("This request belongs to a different campaign part.");
        }
    }
    auto active = store::query_row(connection,
                                   "SELECT c.active_version_id,v.definition_json FROM campaign_programs c JOIN "
                                   "campaign_program_versions v ON v.id=c.active_version_id WHERE c.id=?1",
                                   read_active_definition, input.id);
    // The join yields no row for a campaign without an active version, so it gets the same answer
    // as an unknown id.
    if (!active || !*active)
        return fail("Campaign not found");
    auto definition = tovik::json::parse((*active)->definition);
    if (!definition)
        return fail("Campaign definition could not be read");
    // The status is not checked, so this is what keeps a version that fails the activation check
    // from being planned.
    TRY(validate_campaign_definition(*definition, DefinitionCheck::activating));

    std::optional<std::string> slot_id = input.slot_id;
    if (!slot_id) {
        // The first slot in the definition is the default. Each test guards the next one, because
        // indexing a const JSON value by an absent position is undefined behaviour.
        const json* slots = definition->is_object() && definition->contains("slots") ? &(*definition)["slots"] : nullptr;
        if (slots && slots->is_array() && !slots->empty() && (*slots)[0].is_object() && (*slots)[0].contains("id") &&
            (*slots)[0]["id"].is_string())
            slot_id = (*slots)[0]["id"].get<std::string>();
        else
            return fail("Add a scheduled part first");
    }
    auto slot = find_campaign_slot(*definition, *slot_id);
    if (!slot)
        return fail("Scheduled Campaign part not found");
    const json shared = definition->contains("sharedDecisions") ? (*definition)["sharedDecisions"] : json(nullptr);
    std::string occurrence_id = TRY(plan_campaign_occurrences(connection, input.id, (*active)->version_id, *slot,
                                                              shared, std::nullopt, now));
    // Stores `input.slot_id` as sent, not the resolved `slot_id`, which is what the comparison
    // with an earlier request relies on. The key is committed together with its occurrence, so
    // neither is stored without the other.
    if (input.request_id)
        TRY(store::execute(connection,
                           "INSERT INTO campaign_manual_requests(request_id,campaign_id,requested_slot_id,"
                           "occurrence_id) VALUES(?1,?2,?3,?4)",
                           *input.request_id, input.id, input.slot_id, occurrence_id));
    TRY(transaction.commit());
    return ManualOccurrence{input.id, std::move(occurrence_id)};
}

Result<records::CampaignRuntimeView> run_campaign_now(const platform::shell::AppHandle& app, const records::RunCampaignNowInput& input,
                              const CampaignRunStarter& start) {
    ManualOccurrence planned;
    {
        // The inner scope closes the connection before the starts, which can take long.
        auto connection = TRY(open_campaign_database());
        planned = TRY(request_manual_campaign_occurrence(connection, input, store::now_ms()));
    }
    // The command already runs on the blocking pool, so the starts run here; a start that
    // throws past our own functions (a library's exception) still ends in a sentence.
    try {
        // A failure the dispatch returns leaves through TRY unchanged; the handler below is for
        // exceptions. In both cases the planned occurrence stays stored.
        TRY(dispatch_campaign_occurrence(app, planned.occurrence_id, start, store::now_ms()));
    } catch (const std::exception& error) {
        return fail(std::string("The Campaign worker stopped unexpectedly: ") + error.what());
    }
    records::CampaignHistoryPage page;
    page.size = records::Usize{12};
    return get_campaign_runtime(planned.campaign_id, planned.occurrence_id, page);
}

}  // namespace tovik::campaigns
