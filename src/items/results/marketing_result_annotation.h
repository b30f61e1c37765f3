#pragma once
// Saved results of marketing work name the version a request prepared, but the user goes
// on editing, approving and replacing that work. Before results are listed, each marketing
// result gets the reviewable content of the version it announced and whether that version
// was approved or has since been replaced; the stored row is never rewritten.

#include <vector>

#include "records/results/result_views.h"
#include "store/sqlite/database.h"

namespace tovik::items {

// Changes the list in place. Store errors never fail the listing: a failed look-up leaves
// the metadata as stored, and a failed check of the current version counts as replaced.
// Runs on the listing's connection and inside its transaction.
void annotate_marketing_artifact_results(store::Database& connection, std::vector<records::WorkerResult>& results);

}  // namespace tovik::items
