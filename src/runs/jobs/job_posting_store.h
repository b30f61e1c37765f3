#pragma once
// Storing what the page read of one claimed job posting: its full description, title,
// company and source, or the reason it needs the user's attention.

#include <optional>
#include <string>
#include <string_view>

#include "runs/advance/live_step_completion.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// A description shorter than this many bytes, once its white space is collapsed, is not a
// complete posting.
inline constexpr std::size_t k_complete_description_bytes = 120;

inline constexpr std::string_view k_incomplete_job_description =
    "Tovik could not read a complete job description on this page";

// The posting record the page reported, read from `output_json` ("{}" when none): the
// description's words joined by single spaces, the trimmed title and company (none when
// empty or not text) and the page's `url` text. Fails with "The job posting details were
// unreadable" when the text is not JSON.
struct PostingRecord {
    std::string description;
    std::optional<std::string> title;
    std::optional<std::string> company;
    std::string url;
};
Result<PostingRecord> read_posting_record(const std::optional<std::string>& output_json);

// In one immediate transaction, for the current attempt and the queue item it is reading:
// a complete description makes the row 'detail_ready' (title kept when none was read) and
// becomes the content of the row's saved result; anything less makes it 'needs_attention'
// with `error` (or the incomplete-description sentence), keeping an error already stored.
// Fails, writing nothing, with the reader's sentence, the texts of
// `accept_live_step_response`, "The loaded posting no longer matches an active queue item"
// or the store's text. Requires: no transaction open on `connection`.
Result<> store_job_posting_read(store::Database& connection, const StepAttemptIdentity& attempt,
                                std::string_view queue_item_id, const std::optional<std::string>& output_json,
                                const std::optional<std::string>& error);

}  // namespace tovik::runs
