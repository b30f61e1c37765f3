#pragma once
// The full-text index of the results' title, source address and body (an FTS5 table with
// the trigram tokenizer over worker_results, kept by triggers), which the result history
// uses to narrow the results its text match has to look at.

#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// Creates the index and its triggers when the store has none, filling it from every stored
// result. Idempotent; runs inside the caller's transaction, if any.
Result<> ensure_result_text_index(store::Database& connection);

// Whether the index can narrow a search for `query` (already trimmed) without losing a
// match: it holds trigrams, so a text of fewer than three characters finds nothing in it.
bool text_index_narrows(std::string_view query);

// A query of the rowids of the results whose title, address or body hold the text in
// parameter ?`parameter` as one piece, after the index's folding of every letter's case;
// with `after`, only the rowids greater than parameter ?`after`. Requires:
// text_index_narrows(query).
std::string text_index_rows(int parameter, int after = 0);

// A condition on the results `r` that keeps a superset of the matches of the text in
// parameter ?3: the results whose title, address or body hold it in the index, and every
// result of a task whose name holds it. The history's own match still decides; this only
// spares it from reading the other results. Requires: text_index_narrows(query).
std::string text_index_candidates();

}  // namespace tovik::items
