/*
 * Maps the paged result answers and the export receipt to JSON. A page joins three parts: its
 * items, a cursor for the next request and a summary. Items and summaries are converted through
 * their own tables, so a key added to WorkerResult shows up in both kinds of page.
 */
#include "records/results/result_pages.h"

#include "records/engine/json_forms.h"

namespace tovik::records {

const RecordSpec& record_spec(std::type_identity<ResultHistorySummary>) {
    static const RecordSpec spec =
        make_record_spec("ResultHistorySummary", {required<&ResultHistorySummary::total>("total")});
    return spec;
}

// The cursor is empty on the last page. With 100 matches the pages hold 40, 40 and 20 results, and
// only the first two carry a cursor; with exactly 80 the second page has none.
const RecordSpec& record_spec(std::type_identity<ResultHistoryPage>) {
    using P = ResultHistoryPage;
    static const RecordSpec spec = make_record_spec("ResultHistoryPage", {
                                                                            required<&P::items>("items"),
                                                                            optional<&P::next_cursor>("nextCursor"),
                                                                            required<&P::summary>("summary"),
                                                                        });
    return spec;
}

// The receipt carries a name and a count, not the exported rows.
const RecordSpec& record_spec(std::type_identity<ResultHistoryExport>) {
    static const RecordSpec spec = make_record_spec("ResultHistoryExport",
                                                    {
                                                        required<&ResultHistoryExport::file_name>("fileName"),
                                                        required<&ResultHistoryExport::count>("count"),
                                                    });
    return spec;
}

// The selected member holds full results rather than ids, so a chosen result can be shown even
// when it isn't among the items of the current page.
const RecordSpec& record_spec(std::type_identity<ShortlistSummary>) {
    static const RecordSpec spec = make_record_spec("ShortlistSummary",
                                                    {
                                                        required<&ShortlistSummary::total>("total"),
                                                        required<&ShortlistSummary::saved>("saved"),
                                                        required<&ShortlistSummary::selected>("selected"),
                                                    });
    return spec;
}

// The keys match those of the history page, but the cursor is a ShortlistCursor, so a cursor from
// one list must not be sent to the other.
const RecordSpec& record_spec(std::type_identity<ShortlistPage>) {
    using P = ShortlistPage;
    static const RecordSpec spec = make_record_spec("ShortlistPage", {
                                                                        required<&P::items>("items"),
                                                                        optional<&P::next_cursor>("nextCursor"),
                                                                        required<&P::summary>("summary"),
                                                                    });
    return spec;
}

}  // namespace tovik::records
