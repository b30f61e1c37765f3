#pragma once
// The tables of signed marketplace installations: frozen run authorities, the binding of
// saved plan versions to their signed release, signed pack receipts and the local
// website-permission reviews.

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::marketplace {

// marketplace_run_authorities: one immutable row per run of a signed task, removed only
// with its run.
Result<> ensure_marketplace_run_authorities_table(store::Database& connection);

// marketplace_signed_plan_bindings with signed_plan_worker_release, the triggers
// signed_plan_binding_immutable, signed_plan_binding_retained and signed_plan_inherit,
// and the view marketplace_effective_installations.
Result<> ensure_signed_plan_bindings(store::Database& connection);

// marketplace_signed_pack_receipts and marketplace_signed_pack_tasks, then the later
// column marketplace_signed_pack_receipts.signed_json.
Result<> ensure_signed_pack_tables(store::Database& connection);

// marketplace_website_reviews and marketplace_website_review_current, with the triggers
// that keep saved reviews unchanged and retained.
Result<> ensure_marketplace_website_review_tables(store::Database& connection);

}  // namespace tovik::marketplace
