#pragma once
// The record that ties a document of a website pane to the navigation a live step
// started; the page receives it when it introduces itself and hands it back on load.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::browser {

struct NavigationBinding {
    std::string navigation_id;
    std::string document_id;
    double document_started_at = 0;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;
    bool operator==(const NavigationBinding&) const = default;
};

// {"navigationId","documentId","documentStartedAt","runId","stepRunId","attemptNumber",
// "queueItemId"} in that order, as text; the start time in its shortest round-trip form.
std::string write_navigation_binding(const NavigationBinding& binding);

// Every key required but "queueItemId" (missing or null: none); other keys are ignored.
// Fails with a sentence naming the key that is missing or of the wrong type.
Result<NavigationBinding> read_navigation_binding(const nlohmann::json& value);

}  // namespace tovik::browser
