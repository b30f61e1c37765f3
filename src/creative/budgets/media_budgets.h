#pragma once
// The media budgets the user sets: the limits of one plan step (node) and of one AI
// account, each over rolling 24-hour, 7-day and 30-day windows (0 stored = no limit).

#include <nlohmann/json_fwd.hpp>

#include "records/ai/media_account_budget_input.h"
#include "records/marketing/creative_inputs.h"
#include "support/result.h"

namespace tovik::creative {

// {maxRequestCostUsd, maxDailyCostUsd, max7DayCostUsd, max30DayCostUsd}; a step without a
// saved budget answers the shown defaults (null, 10, 50, 100) and stores nothing.
Result<nlohmann::json> get_media_node_budget(const records::MediaNodeBudgetRequest& request);

// Judges the limits before the store is opened, upserts the row (its first `created_at`
// kept) and answers it as read back.
Result<nlohmann::json> save_media_node_budget(const records::SaveMediaNodeBudgetInput& input);

// Judges the limits ("unlimited" = no limit, stored as 0; a limited amount of 0 or less refused), requires the account to exist,
// upserts the row and answers the account's usage summary.
Result<nlohmann::json> save_media_account_budget(const records::SaveMediaAccountBudgetInput& input);

}  // namespace tovik::creative
