#include "records/ai/media_account_budget_input.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<SaveMediaAccountBudgetInput>) {
    using R = SaveMediaAccountBudgetInput;
    static const RecordSpec spec = make_record_spec(
        "SaveMediaAccountBudgetInput",
        {
            required<&R::credential_reference>("credentialReference"),
            required<&R::max_daily_cost_usd>("maxDailyCostUsd"),
            required<&R::max_7_day_cost_usd>("max7DayCostUsd"),
            required<&R::max_30_day_cost_usd>("max30DayCostUsd"),
        });
    return spec;
}

}  // namespace tovik::records
