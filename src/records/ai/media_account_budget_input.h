#pragma once
// The media spending limits of one saved AI account: each window is either explicitly
// unlimited or a limited amount in US dollars.

#include <string>
#include <type_traits>

#include "records/ai/ai_policy_records.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

// Input of `save_media_account_budget`. No window has a default: "unlimited" is sent
// explicitly.
struct SaveMediaAccountBudgetInput {
    std::string credential_reference;
    SpendingLimit max_daily_cost_usd;
    SpendingLimit max_7_day_cost_usd;
    SpendingLimit max_30_day_cost_usd;
};

const RecordSpec& record_spec(std::type_identity<SaveMediaAccountBudgetInput>);

}  // namespace tovik::records
