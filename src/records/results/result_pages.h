#pragma once
// The paged answers over saved results: a page of the result history and the receipt of
// its CSV export, and a page of a buyer worker's shortlist.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/results/page_cursors.h"
#include "records/runs/page_report_inputs.h"
#include "records/engine/record_declaration.h"
#include "records/results/result_views.h"

namespace tovik::records {

struct ResultHistorySummary {
    int64_t total = 0;  // every match, all pages
};

struct ResultHistoryPage {
    std::vector<WorkerResult> items;
    std::optional<HistoryCursor> next_cursor;  // the 40th result when more follow
    ResultHistorySummary summary;
};

struct ResultHistoryExport {
    std::string file_name;  // without folder
    int64_t count = 0;
};

struct ShortlistSummary {
    int64_t total = 0;  // every shortlist result of the worker, whatever the search
    int64_t saved = 0;
    std::vector<WorkerResult> selected;  // in the order the user chose them
};

struct ShortlistPage {
    std::vector<WorkerResult> items;  // at most 12
    std::optional<ShortlistCursor> next_cursor;
    ShortlistSummary summary;
};

const RecordSpec& record_spec(std::type_identity<ResultHistorySummary>);
const RecordSpec& record_spec(std::type_identity<ResultHistoryPage>);
const RecordSpec& record_spec(std::type_identity<ResultHistoryExport>);
const RecordSpec& record_spec(std::type_identity<ShortlistSummary>);
const RecordSpec& record_spec(std::type_identity<ShortlistPage>);

}  // namespace tovik::records
