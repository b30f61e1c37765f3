#pragma once
// Work that only the scheduler's passes do, put into the store of the environment's data
// folder: an active campaign whose slot comes due at a given time (the campaign pass plans
// its occurrence) and a handoff reminder for an approved draft due at the same time (the
// publication pass makes it ready). No command asks for a tick: a program that does this
// work by itself has its passes in place.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "campaigns/campaign_saving.h"
#include "marketing/approved_draft_rows.h"
#include "marketing/handoffs/handoff_reminders.h"
#include "marketing/tables/marketing_store.h"
#include "platform/folders.h"
#include "records/marketing/campaign_inputs.h"
#include "records/marketing/marketing_inputs.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "support/result.h"

namespace tovik::testing {

// The approved draft "d1" of worker "w1" with its one approved image, as a delivery dialog
// finds it.
inline Result<> add_approved_draft(store::Database& db) {
    const std::filesystem::path media = TRY(platform::app_data_dir()) / "content-assets" / "a1.png";
    std::filesystem::create_directories(media.parent_path());
    std::ofstream(media, std::ios::binary) << k_png_bytes;
    return db.execute_batch(approved_draft_rows(media));
}

// Requires: the store is prepared (app::initialize_database). Adds the active worker "w1",
// the active campaign "Bike search" whose slot "s1" is next due at `due_at`, and a handoff
// reminder of draft "d1" at `due_at` (not more than a minute past).
inline Result<> add_due_campaign_slot_and_handoff(std::int64_t due_at) {
    store::Database db = TRY(marketing::tables::open_database_with_foreign_keys());
    TRY(db.execute_batch("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, "
                         "created_at, updated_at) VALUES ('w1', 'Bakery', '', 'active', 'manual', '{}', 1, 1)"));
    records::SaveCampaignBlueprintInput campaign;
    campaign.name = "Bike search";
    campaign.status = "active";
    campaign.creation_mode = "manual";
    campaign.definition = {
        {"summary", "Weekly bike search."},
        {"sharedDecisions", {{"city", "Lyon"}}},
        {"slots",
         {{{"id", "s1"},
           {"title", "Part s1"},
           {"schedule", {{"kind", "hourly"}}},
           {"assignments",
            {{{"id", "a"},
              {"workerId", "w1"},
              {"taskKind", "custom"},
              {"decisions", {{"goal", "Find a bike"}, {"approvalPolicy", "always_ask"}}},
              {"dependsOn", nlohmann::json::array()}}}}}}}};
    TRY(campaigns::save_campaign_blueprint(campaign));
    TRY(store::execute(db, "UPDATE campaign_slot_schedule_state SET next_run_at=?1", due_at));

    TRY(add_approved_draft(db));
    records::ScheduleMarketingHandoffInput handoff{"d1", due_at, std::nullopt, std::string("schedule-request-0001")};
    TRY(marketing::handoffs::insert_scheduled_marketing_handoff(db, handoff));
    return {};
}

// What the passes have done so far: the occurrences planned for slot "s1" at `due_at`, and
// the stored status of the one handoff reminder ("scheduled" until a pass moves it on).
struct DueWorkDone {
    std::int64_t occurrences = 0;
    std::string handoff_status;
};

inline Result<DueWorkDone> read_due_work_done(std::int64_t due_at) {
    store::Database db = TRY(store::open_database());
    DueWorkDone done;
    done.occurrences = TRY(store::query_integer(
        db, "SELECT COUNT(*) FROM campaign_occurrences WHERE slot_id='s1' AND scheduled_for=?1", due_at));
    auto status = TRY(store::query_row(
        db, "SELECT status FROM marketing_handoffs", [](const store::Row& row) { return row.text(0); }));
    done.handoff_status = status.value_or("");
    return done;
}

}  // namespace tovik::testing
