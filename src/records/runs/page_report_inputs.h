#pragma once
// Two records that travel between the system and a page and back: the navigation binding
// a controlled page's bridge returns with its load report, and the buyer shortlist's
// keyset cursor. Both skip keys they do not declare.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "records/engine/record_declaration.h"

namespace tovik::records {

// Ties one loaded document to the run, step run and attempt of its navigation; read as
// "Binding".
struct NavigationBinding {
    std::string navigation_id;
    std::string document_id;
    double document_started_at = 0;  // the page clock's time origin, ms
    std::string run_id;
    std::string step_run_id;
    int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;
};

// The sort values of the last shortlist item shown (score, then creation time, then id,
// all descending); read as "Cursor".
struct ShortlistCursor {
    double score = 0;
    int64_t created_at = 0;  // ms since the epoch
    std::string id;
};

const RecordSpec& record_spec(std::type_identity<NavigationBinding>);
const RecordSpec& record_spec(std::type_identity<ShortlistCursor>);

}  // namespace tovik::records
