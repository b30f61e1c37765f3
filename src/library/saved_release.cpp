/*
 * Turns release text into a checked task through a chain of steps that stops at the first failure;
 * the fingerprint is taken from the text itself.
 */
#include "library/saved_release.h"

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "library/task_package_validation.h"
#include "records/engine/json_forms.h"
#include "store/text_checks/secret_scans.h"
#include "support/crypto.h"
#include "workers/plans/plan_validation.h"

namespace tovik::library {

Result<SavedRelease> read_portable_marketplace_task(std::string_view text) {
    auto value = json::parse(text);
    if (!value)
        return fail("This library release is unreadable.");
    if (!store::json_has_no_secret_fields(*value))
        return fail("This release contains a private reference or secret and cannot be installed.");
    auto task = records::read_from_value<records::PortableMarketplaceTask>(*value);
    if (!task)
        return fail("This release uses an unsupported format.");
    TRY(validate_task_package(*task));
    if (task->children.empty()) {
        // Checked on a copy, so the task handed back keeps its plan as read.
        records::ResponsibilityPlanDefinition plan = task->plan;
        TRY(workers::validate_worker_plan(plan, workers::PlannedSteps::switch_off));
    }
    // Hashing the text, not the task, means that one extra space gives another fingerprint.
    return SavedRelease{std::move(*task), support::sha256_hex(text)};
}

}  // namespace tovik::library
