#pragma once
// The creative media commands: step content input modes, media budgets, image
// generation, artifact review and preview, media imports and the capability catalogue.

#include "creative/import/media_import.h"
#include "creative/review/artifact_review.h"
#include "ipc/command_table.h"

namespace tovik::creative {

// What this area needs of the areas above it, handed over by the app.
struct CreativeServices {
    MarketingRunRefresh refresh_marketing_run;  // may be empty: no marketing runs to settle
    PublicImageFetch public_image_fetch;        // may be empty: website imports are refused
};

void register_commands(ipc::CommandTable& table, CreativeServices services);

}  // namespace tovik::creative
