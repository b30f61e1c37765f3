/*
 * Mirrors rows of `marketing_campaigns` into campaign programs, each with one slot and one
 * assignment built from the campaign, its profile and its worker. It also puts task runs back to
 * planned when the process that claimed them ended before a worker run existed. The full reset
 * does this repair first and then mirrors every campaign; the mirror for one worker and the repair
 * can also be called alone. Mirroring reads through the caller's connection but writes through a
 * second one, so a caller must not hold a write transaction of its own meanwhile.
 */
#include "campaigns/marketing_campaign_programs.h"

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_saving.h"
#include "campaigns/campaign_tables.h"
#include "campaigns/campaign_tick.h"
#include "json/parse.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"

namespace tovik::campaigns {

namespace {

using nlohmann::json;

struct MarketingSource {
    std::string worker_id, name, status, cta_mode, copy_policy, visual_policy, goal, audience, formats, schedule_type;
    std::optional<std::string> schedule_config;
};

// Reads by position, so the order must match the eleven columns selected in
// `mirror_marketing_campaign_program`. The last, the schedule config, is the one that may be NULL.
Result<MarketingSource> read_source(const store::Row& row) {
    return MarketingSource{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2)),  TRY(row.text(3)),
                           TRY(row.text(4)), TRY(row.text(5)), TRY(row.text(6)),  TRY(row.text(7)),
                           TRY(row.text(8)), TRY(row.text(9)), TRY(row.optional_text(10))};
}

// The member of a policy object, or `fallback` when the policy has none.
json policy_member(const json& policy, const char* key, const json& fallback) {
    // Presence decides, not the value: {"mode":null} gives null, not the fallback.
    return policy.is_object() && policy.contains(key) ? policy[key] : fallback;
}

// The result depends on the source row alone and its ids are fixed texts, so mirroring an
// unchanged campaign again builds an equal definition. A policy that cannot be parsed counts as an
// empty object and gets the fallbacks below.
json mirrored_definition(const MarketingSource& source) {
    const json copy = tovik::json::parse_json_or_empty_object(source.copy_policy);
    const json visual = tovik::json::parse_json_or_empty_object(source.visual_policy);
    const json formats = tovik::json::parse_or_discarded(source.formats);
    // The config's members are copied over the kind, so a "kind" inside the config wins: type
    // "weekly" with {"kind":"daily","time":"09:00"} ends as kind "daily" at "09:00". A config that
    // does not parse or is no object leaves just the kind.
    json schedule = {{"kind", source.schedule_type}};
    if (source.schedule_config)
        if (json config = tovik::json::parse_or_discarded(*source.schedule_config); config.is_object())
            for (const auto& [key, value] : config.items())
                schedule[key] = value;
    // The goal serves as both creative and caption direction. Unparsable formats become an empty
    // platform list. Video mode and approval policy are constants here, so a mirrored campaign
    // always asks for approval whatever its source says.
    json decisions = {{"creativeDirection", source.goal},
                      {"copyMode", policy_member(copy, "mode", "prepare")},
                      {"captionDirection", source.goal},
                      {"imageMode", policy_member(visual, "mode", "reference_preferred")},
                      {"imageDirection", policy_member(visual, "instructions", "")},
                      {"videoMode", "none"},
                      {"videoDirection", ""},
                      {"platforms", formats.is_discarded() ? json::array() : formats},
                      {"callToAction", source.cta_mode},
                      {"approvalPolicy", "always_ask"}};
    json assignment = {{"id", "marketing"},           {"workerId", source.worker_id},
                       {"taskKind", "marketing"},     {"decisions", std::move(decisions)},
                       {"customFields", json::array()}, {"dependsOn", json::array()}};
    json slot = {{"id", "primary-rhythm"},
                 {"title", "Primary marketing rhythm"},
                 {"schedule", std::move(schedule)},
                 {"inheritDefaults", true},
                 {"assignments", json::array({std::move(assignment)})}};
    return {{"summary", "Ongoing marketing for " + source.audience},
            {"sharedDecisions", {{"goal", source.goal}, {"audience", source.audience}}},
            {"slots", json::array({std::move(slot)})}};
}

// A task run claimed for its start that has no worker run yet.
struct Claim {
    // The two ids together name the task run; `carrier` identifies the process that claimed it and
    // may be missing.
    std::string occurrence_id, assignment_id;
    std::optional<std::string> carrier;
};

// The claims whose process has ended, through the index of task runs without their worker
// run (whose terms the query repeats).
Result<std::vector<Claim>> abandoned_claims(store::Database& connection, store::CarrierCheck& carriers) {
    // The longer status lists look redundant beside status='running', but SQLite uses a partial
    // index only when the query's terms imply the index's own, so they have to stay.
    auto query = TRY(connection.prepare(
        "SELECT occurrence_id,assignment_id,carrier_id FROM campaign_occurrence_task_runs WHERE worker_run_id IS NULL "
        "AND status IN ('planned','running','waiting_for_approval') AND status='running' AND occurrence_id IN "
        "(SELECT id FROM campaign_occurrences WHERE status IN ('planned','running','waiting_for_approval'))"));
    auto claims = TRY(store::list_rows(query, [](const store::Row& row) -> Result<Claim> {
        return Claim{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
    }));
    // Whether a process has ended cannot be asked in SQL, so claims whose carrier is not gone are
    // removed here.
    std::erase_if(claims, [&carriers](const Claim& claim) { return !carriers.is_gone(claim.carrier); });
    return claims;
}

}  // namespace

// Looks in SQLite's own schema table, so a database without the table gives false where a direct
// query would fail.
Result<bool> marketing_campaigns_table_exists(store::Database& connection) {
    return TRY(store::query_integer(
               connection, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='marketing_campaigns'")) > 0;
}

Result<> mirror_marketing_campaign_program(store::Database& connection, std::string_view marketing_campaign_id) {
    auto source = TRY(store::query_row(
        connection,
        "SELECT c.worker_id,c.name,c.status,c.cta_mode,c.copy_policy_json,c.visual_policy_json,p.goal,p.audience,"
        "p.formats_json,w.schedule_type,w.schedule_config FROM marketing_campaigns c JOIN marketing_profiles p ON "
        "p.worker_id=c.worker_id JOIN workers w ON w.id=c.worker_id WHERE c.id=?1",
        read_source, marketing_campaign_id));
    // The joins need the campaign, its profile and its worker. If one of them is absent there is
    // nothing to mirror, and that counts as success.
    if (!source)
        return {};
    records::SaveCampaignBlueprintInput program;
    program.name = source->name;
    // Every status other than "active" becomes "draft", so a paused campaign is mirrored as a
    // draft.
    program.status = source->status == "active" ? "active" : "draft";
    program.creation_mode = "legacy_adapter";
    program.definition = mirrored_definition(*source);
    // The kind and id tie the program to the marketing campaign it mirrors.
    program.external_kind = "marketing_campaign";
    program.external_id = std::string(marketing_campaign_id);
    // A separate connection carries the write. SQLite allows one writer at a time, so this would
    // wait on a write lock held by the caller's connection, perhaps until it fails.
    auto writer = TRY(open_campaign_database());
    // A save is a write, so it takes the write lock before it reads what it compares.
    auto transaction = TRY(store::Transaction::begin(writer, store::TransactionKind::Immediate));
    TRY(save_campaign_program(writer, program, store::now_ms()));
    return transaction.commit();
}

Result<> mirror_worker_marketing_campaign_programs(store::Database& connection, std::string_view worker_id) {
    TRY(ensure_campaign_tables(connection));
    if (!TRY(marketing_campaigns_table_exists(connection)))
        return {};
    auto query = TRY(connection.prepare("SELECT id FROM marketing_campaigns WHERE worker_id=?1"));
    TRY(query.bind_all(worker_id));
    // The ids are collected before the first mirror writes. Each mirror commits on its own, so a
    // failure ends the loop but keeps the programs saved before it.
    for (const auto& id : TRY(store::list_rows(query, store::read_text_row)))
        TRY(mirror_marketing_campaign_program(connection, id));
    return {};
}

Result<> replan_abandoned_task_runs(store::Database& connection, store::RepairTime time) {
    store::CarrierCheck carriers(connection, time);
    // A later repair first looks without the write lock and returns when no claim is abandoned, so
    // the usual pass does not block other writers. The repair at the start skips this shortcut and
    // goes on to the linking even with no such claim.
    if (time == store::RepairTime::later && TRY(abandoned_claims(connection, carriers)).empty())
        return {};
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    const std::int64_t now = store::now_ms();
    // Linking comes before the claims are read again: a task run that gets its worker run here no
    // longer matches `worker_run_id IS NULL`, and so is not planned a second time.
    TRY(link_campaign_task_runs(connection, now));
    // The claims are read afresh under the write lock, since the first look was made outside it
    // and may be out of date. The update repeats the conditions on status and worker run, so it
    // changes a row only while it is still an unserved claim.
    for (const Claim& claim : TRY(abandoned_claims(connection, carriers)))
        TRY(store::execute(connection,
                           "UPDATE campaign_occurrence_task_runs SET status='planned',error_message=NULL,updated_at=?3 "
                           "WHERE occurrence_id=?1 AND assignment_id=?2 AND status='running' AND worker_run_id IS NULL",
                           claim.occurrence_id, claim.assignment_id, now));
    return transaction.commit();
}

// Opens a connection of its own for callers that have none, then does the work of the overload
// below.
Result<> reset_running_campaign_occurrences() {
    auto connection = TRY(open_campaign_database());
    return reset_running_campaign_occurrences(connection);
}

Result<> reset_running_campaign_occurrences(store::Database& connection) {
    TRY(ensure_campaign_tables(connection));
    // Runs before the table check, so abandoned task runs are repaired even in a database without
    // marketing campaigns. Its transaction is committed before the mirroring starts, which leaves
    // the write lock free for the mirror's second connection.
    TRY(replan_abandoned_task_runs(connection, store::RepairTime::start));
    if (!TRY(marketing_campaigns_table_exists(connection)))
        return {};
    auto query = TRY(connection.prepare("SELECT id FROM marketing_campaigns"));
    for (const auto& id : TRY(store::list_rows(query, store::read_text_row)))
        TRY(mirror_marketing_campaign_program(connection, id));
    return {};
}

}  // namespace tovik::campaigns
