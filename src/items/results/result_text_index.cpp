#include "items/results/result_text_index.h"

#include "store/sqlite/query.h"
#include "support/text.h"

namespace tovik::items {

namespace {

// An external-content table: the index keeps only the trigrams, under each result's rowid,
// and the text stays in worker_results alone. The triggers give the index the old text of
// a changed or deleted row, which is what FTS5 needs to take its trigrams out again; a
// deletion through a cascade from a task or a run fires them as well. Triggers left without
// their table would fail every change of a result, so they are made again with it.
constexpr std::string_view k_index_ddl = R"sql(
DROP TRIGGER IF EXISTS worker_result_text_insert;
DROP TRIGGER IF EXISTS worker_result_text_delete;
DROP TRIGGER IF EXISTS worker_result_text_update;
CREATE VIRTUAL TABLE worker_result_text USING fts5(
    title, source_url, content, content='worker_results', tokenize='trigram case_sensitive 0'
);
INSERT INTO worker_result_text(worker_result_text) VALUES('rebuild');
CREATE TRIGGER worker_result_text_insert AFTER INSERT ON worker_results BEGIN
    INSERT INTO worker_result_text(rowid,title,source_url,content)
    VALUES(NEW.rowid,NEW.title,NEW.source_url,NEW.content);
END;
CREATE TRIGGER worker_result_text_delete AFTER DELETE ON worker_results BEGIN
    INSERT INTO worker_result_text(worker_result_text,rowid,title,source_url,content)
    VALUES('delete',OLD.rowid,OLD.title,OLD.source_url,OLD.content);
END;
)sql";

// An update that writes a text back as it was (the raw-title back-fill writes every title
// it finds, cleaned or not) leaves the index as it is: taking the row's trigrams out and
// putting the same ones in again would cost as much as indexing it anew. IS NOT compares
// the storage class as well, so a text that becomes a blob of the same bytes is indexed
// again.
constexpr std::string_view k_update_trigger =
    "CREATE TRIGGER worker_result_text_update AFTER UPDATE OF title,source_url,content ON worker_results\n"
    "WHEN OLD.title IS NOT NEW.title OR OLD.source_url IS NOT NEW.source_url OR OLD.content IS NOT NEW.content\n"
    "BEGIN\n"
    "    INSERT INTO worker_result_text(worker_result_text,rowid,title,source_url,content)\n"
    "    VALUES('delete',OLD.rowid,OLD.title,OLD.source_url,OLD.content);\n"
    "    INSERT INTO worker_result_text(rowid,title,source_url,content)\n"
    "    VALUES(NEW.rowid,NEW.title,NEW.source_url,NEW.content);\n"
    "END";

// The update trigger as this program makes it, in place of any other form a store was
// given earlier; nothing is written when the store has it already.
Result<> ensure_update_trigger(store::Database& connection) {
    auto stored = TRY(connection.prepare(
        "SELECT sql FROM sqlite_master WHERE type='trigger' AND name='worker_result_text_update'"));
    if (TRY(stored.step()) && TRY(stored.row().text(0)) == k_update_trigger)
        return {};
    stored.reset();
    TRY(connection.execute("DROP TRIGGER IF EXISTS worker_result_text_update"));
    return connection.execute(k_update_trigger);
}

constexpr std::string_view k_checked_rows_index = "idx_worker_results_text_checked";

// The condition of the partial index of the results the index may misread, on the columns
// of worker_results: a query uses the index only with this very text. char(8490) is the
// Kelvin sign, char(383) the long s and char(0) a text of one NUL, which instr() finds
// like any other character.
const std::string& checked_text_condition() {
    static const std::string condition = [] {
        std::string text;
        for (const char* column : {"title", "source_url", "content"})
            for (const char* character : {"8490", "383", "0"}) {
                if (!text.empty())
                    text += " OR ";
                text.append("instr(").append(column).append(",char(").append(character).append("))>0");
            }
        return text;
    }();
    return condition;
}

// The text ?`parameter` as the index's query: one quoted phrase (its quotes doubled), which
// the trigram tokenizer matches as one contiguous piece, so no character of it is read as
// syntax.
std::string phrase_match(int parameter) {
    const std::string text = "?" + std::to_string(parameter);
    return "worker_result_text MATCH '\"'||replace(" + text + ",'\"','\"\"')||'\"'";
}

}  // namespace

Result<> ensure_result_text_index(store::Database& connection) {
    bool present = TRY(store::query_bool(
        connection, "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='worker_result_text')"));
    if (!present)
        TRY(connection.execute_batch(k_index_ddl));
    TRY(ensure_update_trigger(connection));
    // A partial index is kept by SQLite itself on every insert and change of a result,
    // whichever statement makes it.
    return connection.execute(std::string("CREATE INDEX IF NOT EXISTS ")
                                  .append(k_checked_rows_index)
                                  .append(" ON worker_results(created_at) WHERE ")
                                  .append(checked_text_condition()));
}

bool text_index_narrows(std::string_view query) {
    // A NUL would end the text of the index's query early, and a shorter phrase could miss
    // rows that the history's match keeps.
    return query.find('\0') == std::string_view::npos && support::decode_utf8(query).size() >= 3;
}

std::string text_index_rows(int parameter, int after) {
    std::string sql = "SELECT rowid FROM worker_result_text WHERE " + phrase_match(parameter);
    // The index seeks to a rowid bound itself, skipping what lies before it.
    if (after)
        sql += " AND rowid>?" + std::to_string(after);
    return sql;
}

std::string text_index_holds(int parameter, std::string_view rowid) {
    return "EXISTS(SELECT 1 FROM worker_result_text WHERE " + phrase_match(parameter) + " AND rowid=" +
           std::string(rowid) + ")";
}

std::string text_index_checked_rows() {
    return std::string("SELECT rowid FROM worker_results INDEXED BY ")
        .append(k_checked_rows_index)
        .append(" WHERE ")
        .append(checked_text_condition());
}

std::string text_index_candidates() {
    // The history's match is instr() after lower(), which folds only A to Z. The index
    // folds the case of every letter, one character to one character, in the stored text
    // and in the query alike; folding the letters A to Z first changes nothing under it, so
    // every text that holds the query after lower() holds it after the index's folding too,
    // unless the index stopped reading the text at a NUL before it.
    return "r.rowid IN (" + text_index_rows(3) +
           " UNION ALL SELECT rowid FROM worker_results WHERE worker_id IN "
           "(SELECT id FROM workers WHERE instr(lower(name),lower(?3))>0) UNION ALL " +
           text_index_checked_rows() + ")";
}

}  // namespace tovik::items
