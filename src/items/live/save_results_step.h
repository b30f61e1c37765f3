#pragma once
// The save findings step: the items that reach a `save_result` step become stored
// results, each finding once per worker, with a receipt of what was saved.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "items/live/run_step_services.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

enum class SaveMode {
    persist,  // insert the new results
    dry_run,  // a test run: count what would be saved, insert nothing
};

struct SaveStep {
    std::string_view worker_id;
    std::string_view run_id;
    std::string_view step_run_id;
};

// Saves the step's input (or, without input, one result made from the settings), skips
// what the worker already saved, completes the step run with the receipt and answers the
// receipt. Runs inside the caller's immediate transaction, which must roll back on an
// error: rows inserted before the failure are then undone. Failures are the sentences of
// the save (a blank title, a monitor or listing link that cannot be verified, a step that
// is not the task's), the engine's input sentences, and the store's text.
Result<nlohmann::json> run_save_results_step(store::Database& connection, const RunStepServices& services,
                                             const SaveStep& step, const nlohmann::json& settings, SaveMode mode);

// What the existence check of one candidate binds.
struct SavedResultProbe {
    std::string_view worker_id;
    std::string_view fingerprint;
    std::optional<std::string_view> source_url;
    std::string_view raw_title;
    std::string_view content;
    bool has_item = false;
    bool observed = false;
    bool verified_link_needed = false;
    bool plain_link_rule = false;
};

// Whether the worker already saved this finding: the same fingerprint; the same link for
// verified links; the same link saved by a website monitor under the plain link rule; or,
// without a link or for an observed page, the same title and content without an item.
Result<bool> saved_result_exists(store::Database& connection, const SavedResultProbe& probe);

// "craigslist" in any ASCII case, or a label starting with "Craigslist · ".
bool is_listing_site_label(std::string_view label);

// Not blank once trimmed, and at most 320 characters as given.
bool is_usable_excerpt_text(std::string_view text);

// The position of the worker's first save, deduplicate or limit step, else one past its
// last step (0 without steps). The store's text on failure.
Result<std::int64_t> migration_first_result_step_position(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::items
