/*
 * Lists saved requests with keyset paging: a page resumes from the sort position of the last row
 * shown, not from a row offset. The kind picks an entry of a fixed table, which supplies the SQL
 * table to list and the loader that turns a key into an item. The statement yields only keys and
 * positions, and the loader then reads each item. A cursor is that position plus a scope hash, and
 * it is checked before it reaches the query.
 */
#include "marketplace/journal/request_journal.h"

#include <array>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketplace/creator/submission_records.h"
#include "marketplace/hosted/reports.h"
#include "marketplace/moderation/review_requests.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"
#include "support/base64.h"
#include "support/crypto.h"

namespace tovik::marketplace::journal {
namespace {

using nlohmann::json;
using Loader = Result<std::optional<json>> (*)(store::Database&, std::string_view);

// The table name is concatenated into the SQL, since SQLite cannot bind an identifier, so it must
// stay a constant from k_kinds and never come from a caller.
struct JournalKind {
    std::string_view kind;
    std::string_view table;
    bool moderators_only;
    Loader load;
};

// Declared ahead of its definition because k_kinds takes its address.
Result<std::optional<json>> load_report(store::Database& connection, std::string_view request_key);

const std::array<JournalKind, 3> k_kinds{{
    {"submissions", "task_marketplace_submissions", false, &creator::load_saved_submission_summary},
    {"decisions", "task_marketplace_review_requests", true, &moderation::load_marketplace_review_request},
    {"reports", "task_marketplace_report_requests", false, &load_report},
}};

// The LIMIT 101 in the page query is this number plus one, so the two must change together.
constexpr size_t k_page_size = 100;
constexpr size_t k_cursor_limit = 512;

bool is_hex_key(std::string_view key) {
    if (key.size() != 64)
        return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// The sort position of one row: pending is 1 while no response is saved and 0 once there is one.
struct ListedRow {
    int64_t pending = 0;
    int64_t at = 0;
    std::string key;
};

// The cursor text of a page of the history `scope`, checked.
Result<records::RequestHistoryCursor> read_cursor(std::string_view text, std::string_view scope) {
    if (text.size() > k_cursor_limit)
        return fail("Refresh this request history before loading more.");
    auto bytes = support::decode_base64url(text);
    if (!bytes)
        return fail("Invalid request history cursor.");
    auto cursor = records::read_from_text<records::RequestHistoryCursor>(*bytes);
    if (!cursor)
        return fail("Invalid request history cursor.");
    // A cursor can decode well and still belong to another connection, account or kind; the scope
    // comparison refuses it. The other two tests keep the position within values the query's order
    // can hold.
    if (cursor->scope != scope || (cursor->pending != 0 && cursor->pending != 1) || !is_hex_key(cursor->key))
        return fail("This request history changed. Refresh before loading more.");
    return std::move(*cursor);
}

}  // namespace

// Quoting keeps the parts apart: "ab","c" and "a","bc" give different texts and so different
// hashes. Changing this text in any way makes cursors already handed out fail the scope check.
std::string history_scope(std::string_view connection_id, std::string_view account_id, std::string_view kind) {
    std::string text = "[";
    tovik::json::write_string(text, connection_id);
    text += ',';
    tovik::json::write_string(text, account_id);
    text += ',';
    tovik::json::write_string(text, kind);
    text += ']';
    return support::sha256_hex(text);
}

Result<json> marketplace_request_page(store::Database& connection, std::string_view connection_id,
                                      const records::Account& account, std::string_view kind,
                                      const std::optional<std::string>& cursor) {
    const JournalKind* chosen = nullptr;
    for (const JournalKind& candidate : k_kinds)
        if (candidate.kind == kind)
            chosen = &candidate;
    if (chosen == nullptr || (chosen->moderators_only && !account.moderator))
        return fail("This request history is not available to your account.");

    const std::string scope = history_scope(connection_id, account.id, kind);
    // Without a cursor the position lies after every row: (response_json IS NULL) is 0 or 1.
    const auto after = cursor ? std::optional(TRY(read_cursor(*cursor, scope))) : std::nullopt;

    // The row-value comparison continues strictly after the last listed row in the order
    // of the ORDER BY, which the table's _history index serves.
    store::Statement statement = TRY(connection.prepare(
        "SELECT request_key,(response_json IS NULL),created_at FROM " + std::string(chosen->table) +
        " WHERE connection_id=?1 AND account_id=?2 AND ((response_json IS NULL),created_at,request_key)<(?3,?4,?5)"
        " ORDER BY (response_json IS NULL) DESC,created_at DESC,request_key DESC LIMIT 101"));
    // The first page binds (2, 0, ""), and since 2 exceeds both pending values the time and key
    // are never compared. After a cursor (1, 5000, k) come unanswered rows older than 5000, those
    // at 5000 with a smaller key, then the answered ones.
    TRY(statement.bind_all(connection_id, account.id, after ? after->pending : 2, after ? after->at : 0,
                           after ? std::string_view(after->key) : std::string_view()));
    std::vector<ListedRow> rows;
    while (TRY(statement.step())) {
        const store::Row row = statement.row();
        rows.push_back({TRY(row.integer(1)), TRY(row.integer(2)), TRY(row.text(0))});
    }
    json next_cursor = nullptr;
    // The extra row only shows that more exist. With 101 rows the last is dropped and the cursor
    // points at the 100th, so the dropped row opens the next page; with exactly 100 the cursor
    // stays null.
    if (rows.size() > k_page_size) {
        rows.resize(k_page_size);
        const ListedRow& last = rows.back();
        next_cursor = support::encode_base64url(
            records::write_text(records::RequestHistoryCursor{scope, last.pending, last.at, last.key}));
    }
    json items = json::array();
    for (const ListedRow& row : rows) {
        std::optional<json> item = TRY(chosen->load(connection, row.key));
        // A key that was listed but no longer loads fails the whole page instead of leaving a
        // silent gap.
        if (!item)
            return fail("A saved request is missing. Refresh this history.");
        items.push_back(std::move(*item));
    }
    return json{{"items", std::move(items)}, {"nextCursor", std::move(next_cursor)}};
}

namespace {

Result<std::optional<json>> load_report(store::Database& connection, std::string_view request_key) {
    std::optional<hosted::SavedReportRequest> saved =
        TRY(hosted::load_report_request(connection, std::string(request_key)));
    if (!saved)
        return std::optional<json>{};
    return std::optional<json>(json{{"requestKey", saved->request_key},
                                    {"input", std::move(saved->input)},
                                    {"response", std::move(saved->response)},
                                    {"createdAt", saved->created_at}});
}

}  // namespace

}  // namespace tovik::marketplace::journal
