#pragma once
// The press of a person who read a website action's approval card before approving it, as
// the tests that approve without the controls page make it: the card as the page received it
// from the store, drawn the reading time before the press, which reached the engine the
// reading time after the card's page was named.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "runs/browser/website_action_approval.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::runs::testing {

// The press on the card of step run `step_run_id`; none while its page is not named.
inline std::optional<ApprovalPress> read_card_press(std::string_view step_run_id) {
    auto connection = store::open_database();
    if (!connection)
        return std::nullopt;
    auto page_json = store::query_row(
        *connection, "SELECT approval_page_json FROM worker_step_runs WHERE id=?1 AND approval_page_json IS NOT NULL",
        [](const store::Row& row) { return row.text(0); }, step_run_id);
    if (!page_json || !*page_json)
        return std::nullopt;
    auto page = json::parse(**page_json);
    if (!page || !page->is_object())
        return std::nullopt;
    const std::int64_t named_at = page->value("namedAt", std::int64_t{0});
    ApprovalPress press;
    press.card.page = std::move(*page);
    press.card.drawn_at = 1000;
    press.card.pressed_at = 1000 + k_approval_reading_ms;
    press.received_at = named_at + static_cast<std::int64_t>(k_approval_reading_ms);
    return press;
}

}  // namespace tovik::runs::testing
