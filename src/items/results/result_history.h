#pragma once
// The result history: every stored result of all tasks, of one task or of one run,
// searched by text and scope, in pages of 40 newest first with a stable cursor and a
// total, and exported whole to a CSV file in the Downloads folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "items/results/result_history_counts.h"
#include "records/results/page_cursors.h"
#include "records/results/result_pages.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::items {

// How the text match reaches its results: narrowed first by the full-text index (what the
// commands use), or by reading every result in the filter's owner and scope. Both give the
// same pages and totals; the second is kept so that this can be checked and measured.
enum class TextSearch { indexed, full_scan };

struct ResultHistoryFilter {
    std::optional<std::string> worker_id;
    // The results of this run and of every run of the task that shares its workflow
    // execution; matches nothing without `worker_id`.
    std::optional<std::string> run_id;
    std::string query;  // trimmed; found as one piece in title, task name, address or body
    HistoryScope scope = HistoryScope::all;
    TextSearch text_search = TextSearch::indexed;
};

// A page and the export's receipt are the records the two commands answer with.
using ResultHistoryPage = records::ResultHistoryPage;
using ResultHistoryExport = records::ResultHistoryExport;

inline constexpr int64_t k_result_history_page_size = 40;

// One page, by creation time then id, both descending, older than `before` when given;
// marketing results are brought up to date like every other listing's
// (annotate_marketing_artifact_results). Reads in one deferred transaction on the
// caller's connection. Fails with "Use 256 characters or fewer to search results." or the
// store's text.
Result<ResultHistoryPage> search_result_history(store::Database& connection, const ResultHistoryFilter& filter,
                                                const std::optional<records::HistoryCursor>& before);

// Writes every match, newest first, to "Tovik-findings_{ms}_{n}.csv" in `downloads`:
// first into a file without a name, forced to disk, then named without replacing a file,
// so that neither a failure nor a process killed while writing leaves a file behind. Fails with "Use 256 characters or fewer to search results.",
// "Tovik could not create a file in Downloads.", "Tovik could not finish writing the
// CSV. Check the available disk space.", "No findings currently match this search.",
// "Tovik could not save the finished CSV to Downloads." or the store's text.
Result<ResultHistoryExport> export_result_history(store::Database& connection, const std::filesystem::path& downloads,
                                                  const ResultHistoryFilter& filter);

}  // namespace tovik::items
