#pragma once
// Saving a campaign program whole: its name, status, creation mode and definition. A save
// adds a numbered version only when the stored definition text changes, makes it active and
// brings the slot schedules in line, all in the caller's one immediate transaction.

#include <cstdint>
#include <string>
#include <string_view>

#include "records/marketing/campaign_inputs.h"
#include "records/marketing/campaign_views.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::campaigns {

// Checks and writes the program inside the caller's transaction at `now` and answers its
// id; it never commits or rolls back. The checks of status, creation mode, name and
// definition run before anything is read from the store.
Result<std::string> save_campaign_program(store::Database& connection, const records::SaveCampaignBlueprintInput& input,
                                          std::int64_t now);

// The next version of the program: the program id, "-v" and one above its highest number.
Result<std::string> insert_campaign_program_version(store::Database& connection, std::string_view campaign_id,
                                                    std::string_view creation_mode, std::string_view definition_json,
                                                    std::int64_t now);

// `save_campaign_blueprint`: one immediate transaction around save_campaign_program, then
// the saved program read afresh. Nothing of a refused save remains.
Result<records::CampaignProgram> save_campaign_blueprint(const records::SaveCampaignBlueprintInput& input);

// `set_campaign_status`: activation re-checks the active definition; every change clears
// `schedule_error` and brings the slot schedules in line. Answers the program read afresh.
Result<records::CampaignProgram> set_campaign_status(const records::SetCampaignStatusInput& input);

}  // namespace tovik::campaigns
