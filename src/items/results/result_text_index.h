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
// result, and the partial index of the results it may misread (text_index_checked_rows)
// when the store has none, marking those already stored. Idempotent; runs inside the
// caller's transaction, if any.
Result<> ensure_result_text_index(store::Database& connection);

// Whether the index can narrow a search for `query` (already trimmed) without losing a
// match: it holds trigrams, so a text of fewer than three characters finds nothing in it.
bool text_index_narrows(std::string_view query);

// A query of the rowids of the results whose title, address or body hold the text in
// parameter ?`parameter` as one piece, after the index's folding of every letter's case;
// with `after`, only the rowids greater than parameter ?`after`. Requires:
// text_index_narrows(query).
std::string text_index_rows(int parameter, int after = 0);

// An expression that is 1 when the index holds the text in parameter ?`parameter` in the
// result whose rowid is `rowid` (an expression of the caller's query), else 0; it seeks
// that one rowid in the index. Requires: text_index_narrows(query).
std::string text_index_holds(int parameter, std::string_view rowid);

// A query of the rowids of the results that the index may read otherwise than the history's
// match does, through a partial index that every write of a result keeps: those whose title,
// address or body holds the Kelvin sign or the long s, which the index folds onto k and s
// (the only characters outside ASCII that it folds onto ASCII letters), or a NUL, at which
// it stops reading a text. For any other result and a text of ASCII characters, the index
// holds the text exactly where the match finds it. Stored texts are valid UTF-8 (the row
// readers refuse any other), so no other byte sequence reads as either sign.
std::string text_index_checked_rows();

// A condition on the results `r` that keeps a superset of the matches of the text in
// parameter ?3: the results whose title, address or body hold it in the index, every
// result of a task whose name holds it, and the results the index may misread. The
// history's own match still decides; this only spares it from reading the other results.
// Requires: text_index_narrows(query).
std::string text_index_candidates();

}  // namespace tovik::items
