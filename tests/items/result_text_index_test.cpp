// The full-text index under the result history's text search: every query answers the same
// pages, cursors and totals through the index as by reading every result, while the index
// follows inserts, edits and deletions of results.

#include "items/results/result_text_index.h"

#include <string>

#include "items/results/result_history.h"
#include "store/sqlite/query.h"
#include "store/upgraded_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::items {
namespace {

class ResultTextIndexTest : public tovik::testing::UpgradedDatabaseTest {
protected:
    void SetUp() override {
        UpgradedDatabaseTest::SetUp();
        execute(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'p', 'active', 'manual', '{}', 1, 1),
    ('w2', 'Ärger Café', 'p', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'completed', 1, 'manual', 'live', 1),
    ('r2', 'w2', 'completed', 2, 'manual', 'live', 2);
)sql");
        struct Row {
            const char* id;
            const char* worker;
            const char* title;
            const char* content;
            const char* source;
        } const rows[] = {
            {"a", "w1", "Road BIKE, size 54", "Alloy frame", "https://Shop.example/a%20b_c"},
            {"b", "w1", "Quote \"here\" and *star*", "100% off_sale", nullptr},
            {"c", "w2", "\u00c9COLE chair", "Stra\u00dfe 5", nullptr},
            {"d", "w2", "\u00e9cole desk", nullptr, "https://ecole.example/"},
            {"e", "w2", "\u0130stanbul flat", "\u212a is the Kelvin sign", nullptr},
            {"f", "w1", "HeLLo wOrLd", "MIXED case ascii", "https://hello.example/"},
            {"g", "w2", "\u00c4rger ahead", "na\u00efve \u00c5ngstr\u00f6m", nullptr},
        };
        int64_t created_at = 100;
        for (const Row& row : rows)
            add(row.id, row.worker, created_at++, row.title, row.content, row.source);
        // More matches than one page holds, so that totals come from the count statement.
        for (int index = 0; index < 45; ++index)
            add("n" + std::to_string(100 + index), index % 2 ? "w1" : "w2", created_at++,
                "Filler item " + std::to_string(index), index % 3 ? "bike rack" : "", nullptr);
    }

    void add(const std::string& id, const std::string& worker, int64_t created_at, const std::string& title,
             const char* content, const char* source) {
        auto text = [](const char* value) { return value ? std::optional<std::string>(value) : std::nullopt; };
        sql("INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, content, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            id, worker, worker == "w1" ? "r1" : "r2", text(source), title, text(content), created_at);
    }

    // Every page of a search, each as its ids, cursor and total.
    std::string pages(const std::string& query, TextSearch way,
                      std::optional<std::string> worker = std::nullopt) {
        return pages(ResultHistoryFilter{worker, std::nullopt, query, HistoryScope::all, way});
    }

    std::string pages(const ResultHistoryFilter& filter) {
        std::string text;
        std::optional<records::HistoryCursor> before;
        do {
            auto page = search_result_history(db, filter, before);
            if (!page)
                return "error:" + page.error();
            for (const records::WorkerResult& result : page->items)
                text += result.id + " ";
            text += "total " + std::to_string(page->summary.total) + "; ";
            before = page->next_cursor;
        } while (before);
        return text;
    }

    void expect_same_answers(const char* when) {
        SCOPED_TRACE(when);
        const std::string queries[] = {
            "", "a", "bi", "\u00e9", "\u00c9C", "bike", "BIKE", "  Road bike, ", "bike deals", "DEALS",
            "\u00e4rger", "\u00c4RGER", "\u00c4rger", "caf\u00e9", "CAF\u00c9", "stra\u00dfe", "STRASSE",
            "\u00e9cole", "\u00c9COLE", "ECOLE", "\u00c9cole", "istanbul", "\u0130stanbul", "\u0130STANBUL",
            "kelvin", "\u212a is", "k is", "na\u00efve", "NA\u00cfVE", "\u00e5ngstr\u00f6m", "\u00c5NGSTR\u00d6M",
            "%", "% o", "100%", "_c", "a%20b_c", "off_", "\"here\"", "\"", "\"\"\"", "*star*", "*st", "*",
            "e\" and", "filler", "FILLER ITEM 4", "item 4", "rack", "hello.example", "SHOP.EXAMPLE", "lo w",
            "no such thing", "NEAR(bike)", "bike OR chair", "title:bike", "-bike", "^road", "a\u0301bc",
            std::string("bi\0ke", 5)};
        for (const std::string& query : queries) {
            SCOPED_TRACE("query \"" + query + "\"");
            const std::string scanned = pages(query, TextSearch::full_scan);
            EXPECT_EQ(pages(query, TextSearch::indexed), scanned);
            EXPECT_EQ(pages(query, TextSearch::indexed, "w2"), pages(query, TextSearch::full_scan, "w2"));
        }
        // FTS5's own check that the index holds exactly the trigrams of the stored rows.
        MUST(db.execute("INSERT INTO worker_result_text(worker_result_text, rank) VALUES('integrity-check', 1)"));
    }
};

TEST_F(ResultTextIndexTest, TheIndexAnswersLikeTheScan) {
    expect_same_answers("inserted");
    sql("UPDATE worker_results SET title='Plain chair', content='BIKE free' WHERE id='a'");
    sql("UPDATE worker_results SET source_url=NULL, content=NULL WHERE id='f'");
    sql("UPDATE worker_results SET is_saved=1 WHERE id='c'");
    expect_same_answers("updated");
    execute("DELETE FROM worker_results WHERE id IN ('b','n101','n120')");
    expect_same_answers("deleted");
    execute("DELETE FROM worker_runs WHERE id='r1'");
    expect_same_answers("a run deleted with its results");
    execute("DELETE FROM workers WHERE id='w2'");
    EXPECT_EQ(pages("filler", TextSearch::indexed), "total 0; ");
    expect_same_answers("every result deleted");
}

TEST_F(ResultTextIndexTest, ManyMatchesAnswerLikeTheScanByTheWalkAndTheIndexCount) {
    // Enough candidates that the page walks the results newest first, and totals over a
    // page that the index counts alone where its folding agrees with the match: a Kelvin
    // sign or a long s folds onto k or s in the index but not in the match.
    for (int index = 0; index < 400; ++index)
        add("m" + std::to_string(1000 + index), index % 2 ? "w1" : "w2", 1000 + index,
            index % 4 == 0 ? "\u212a bike" : index % 4 == 1 ? "k bike" : "\u017ftand bike", index % 3 ? "Tyre" : "",
            nullptr);
    const std::string queries[] = {"bike", "BIKE", "k bike", "K BIKE", "stand", "tyre", "e bi", "\u212a bike",
                                   "\u017ftand", "deals", "no such thing"};
    for (const std::string& query : queries) {
        SCOPED_TRACE("query \"" + query + "\"");
        EXPECT_EQ(pages(query, TextSearch::indexed), pages(query, TextSearch::full_scan));
        EXPECT_EQ(pages(query, TextSearch::indexed, "w2"), pages(query, TextSearch::full_scan, "w2"));
    }
}

TEST_F(ResultTextIndexTest, EveryFilterAnswersLikeTheScanOnEitherSideOfThePageWalk) {
    // A search reads the page from the index's candidates when they are fewer than the
    // square root of page size × results (about 144 here) and walks the results above it,
    // counting the rest of the candidates after those it read. Word n is in the first n of
    // these results, n from 130 to 150, so the searches fall on both sides of the root; a
    // "kz" word is written with the Kelvin sign in every fifth result, where the index
    // holds it and the match does not. Owners, runs and scopes are mixed through them.
    auto word = [](const char* prefix, int n) {
        return std::string(prefix) + static_cast<char>('a' + n / 26 % 26) + static_cast<char>('a' + n % 26);
    };
    for (int index = 0; index < 450; ++index) {
        std::string title = "Listing";
        for (int n = 130; n <= 150; ++n)
            if (index < n) {
                title += " " + word("zz", n);
                title += " " + (index % 5 == 0 ? "\u212a" + word("z", n) : word("kz", n));
            }
        const std::string id = "t" + std::to_string(1000 + index);
        add(id, index % 2 ? "w1" : "w2", 2000 + index, title, index % 3 ? "plain" : nullptr, nullptr);
        if (index % 3 == 0)
            sql("UPDATE worker_results SET is_saved=1 WHERE id=?1", id);
        if (index % 7 == 0)
            sql("UPDATE worker_results SET is_dismissed=1 WHERE id=?1", id);
    }
    const ResultHistoryFilter filters[] = {
        {std::nullopt, std::nullopt, "", HistoryScope::all, TextSearch::indexed},
        {"w1", std::nullopt, "", HistoryScope::all, TextSearch::indexed},
        {"w2", "r2", "", HistoryScope::all, TextSearch::indexed},
        {std::nullopt, std::nullopt, "", HistoryScope::saved, TextSearch::indexed},
        {std::nullopt, std::nullopt, "", HistoryScope::archived, TextSearch::indexed},
    };
    for (int n = 130; n <= 150; ++n)
        for (const char* prefix : {"zz", "kz", "KZ"})
            for (ResultHistoryFilter filter : filters) {
                filter.query = word(prefix, n);
                SCOPED_TRACE("query \"" + filter.query + "\" of " + filter.worker_id.value_or("every task") + ", " +
                             filter.run_id.value_or("every run") + ", scope " +
                             std::to_string(static_cast<int>(filter.scope)));
                const std::string indexed = pages(filter);
                filter.text_search = TextSearch::full_scan;
                EXPECT_EQ(indexed, pages(filter));
            }
}

TEST_F(ResultTextIndexTest, EveryKindOfQueryAnswersLikeTheScanInEveryPageAndTotal) {
    // Enough results (about 650) that a common word reads its page by the walk and its
    // total from the index's count, a word outside ASCII that the index holds in many
    // results reads its page by the walk or from its candidates, and a rare one from its
    // candidates. Some results hold the Kelvin sign or the long s, which the index reads as
    // k and s, and some a NUL, after which the index holds nothing of a text; the match
    // reads both as they are.
    const char* words[] = {"road", "brake", "frame", "saddle", "\u00c9cole", "Stra\u00dfe", "\u0130stanbul",
                           "wheel", "red", "caf\u00e9", "flat", "desk"};
    std::uint32_t state = 7;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int index = 0; index < 600; ++index) {
        std::string title, content;
        for (int word = 0; word < 3; ++word)
            title += std::string(word ? " " : "") + words[next() % std::size(words)];
        for (int word = 0; word < 5; ++word)
            content += std::string(word ? " " : "") + words[next() % std::size(words)];
        if (index % 37 == 5)
            content += " bra\u212ae";  // brake with the Kelvin sign
        if (index % 41 == 9)
            title += " \u017faddle";  // saddle with the long s
        if (index % 53 == 11)
            title += std::string(" end\0 brake frame", 17);
        if (index % 59 == 13)
            title += " \u00e9cole";
        if (index % 211 == 17)
            content += " zephyrine";
        add("k" + std::to_string(1000 + index), index % 3 ? "w1" : "w2", 500 + index, title, content.c_str(),
            index % 4 ? nullptr : "https://bikes.example/listing");
    }
    sql("UPDATE worker_results SET is_saved=1 WHERE rowid % 3 = 0");
    const struct {
        const char* name;
        std::string query;
    } cases[] = {
        {"a rare word", "zephyrine"},
        {"a common word", "brake"},
        {"a word that a task name holds", "bike"},
        {"a common word in upper case", "BRAKE"},
        {"a phrase", "brake frame"},
        {"a piece across a word boundary", "ke fr"},
        {"text found nowhere", "no such finding"},
        {"one character", "b"},
        {"two characters", "br"},
        {"the Kelvin sign", "bra\u212ae"},
        {"the long s", "\u017faddle"},
        {"a word the index also holds with the long s", "saddle"},
        {"\u00c9 as stored", "\u00c9cole"},
        {"\u00e9 in another case", "\u00e9cole"},
        {"\u00df", "stra\u00dfe"},
        {"\u0130", "\u0130stanbul"},
        {"a piece before a NUL", "end"},
        {"a piece after a NUL", "e fra"},
    };
    auto expect_answers_like_the_scan = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            for (ResultHistoryFilter filter : {
                     ResultHistoryFilter{std::nullopt, std::nullopt, c.query, HistoryScope::all, TextSearch::indexed},
                     ResultHistoryFilter{"w2", std::nullopt, c.query, HistoryScope::all, TextSearch::indexed},
                     ResultHistoryFilter{std::nullopt, std::nullopt, c.query, HistoryScope::saved,
                                         TextSearch::indexed},
                 }) {
                const std::string indexed = pages(filter);
                filter.text_search = TextSearch::full_scan;
                EXPECT_EQ(indexed, pages(filter)) << "of " << filter.worker_id.value_or("every task") << ", scope "
                                                  << static_cast<int>(filter.scope);
            }
        }
    };
    expect_answers_like_the_scan("as stored");
    // Edits give other results those characters and take them from some that had them.
    sql("UPDATE worker_results SET content=coalesce(content,'')||' bra'||char(8490)||'e' WHERE rowid % 29 = 1");
    sql("UPDATE worker_results SET title=replace(title,char(383),'s') WHERE rowid % 2 = 0");
    sql("UPDATE worker_results SET title=replace(title,char(0),' ') WHERE rowid % 3 = 0");
    sql("UPDATE worker_results SET source_url='https://x.example/'||char(0)||'brake' WHERE rowid % 31 = 2");
    expect_answers_like_the_scan("edited");
}

TEST_F(ResultTextIndexTest, ATextThatATaskNameHoldsCountsLikeTheScanInEveryScopeAndOwner) {
    // A third task whose name holds words that other tasks' results hold too, in the same
    // case, in another, and with the Kelvin sign or a NUL, which the index reads otherwise
    // than the match; more results than one page, some saved, some archived, over two runs.
    execute(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w3', 'Brake Caf\u00e9 watcher', 'p', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r3', 'w3', 'completed', 3, 'manual', 'live', 3),
    ('r4', 'w3', 'completed', 4, 'manual', 'live', 4);
)sql");
    const char* titles[] = {"brake pads", "BRAKE lever", "bra\u212ae cable", "CAF\u00c9 chair", "caf\u00e9 stool",
                            "plain lamp", "watcher tower"};
    for (int index = 0; index < 140; ++index) {
        const std::string id = "x" + std::to_string(1000 + index);
        const char* worker = index % 3 == 0 ? "w3" : index % 3 == 1 ? "w1" : "w2";
        std::string title = titles[index % std::size(titles)];
        if (index % 11 == 4)
            title += std::string(" \0watcher brake", 15);
        add(id, worker, 3000 + index, title, index % 2 ? "brake fluid" : nullptr, nullptr);
        if (worker == std::string("w3"))
            sql("UPDATE worker_results SET worker_run_id=?2 WHERE id=?1", id, index % 2 ? "r3" : "r4");
        if (index % 4 == 0)
            sql("UPDATE worker_results SET is_saved=1 WHERE id=?1", id);
        if (index % 9 == 0)
            sql("UPDATE worker_results SET is_dismissed=1 WHERE id=?1", id);
    }
    const ResultHistoryFilter filters[] = {
        {std::nullopt, std::nullopt, "", HistoryScope::all, TextSearch::indexed},
        {std::nullopt, std::nullopt, "", HistoryScope::saved, TextSearch::indexed},
        {std::nullopt, std::nullopt, "", HistoryScope::archived, TextSearch::indexed},
        {"w3", std::nullopt, "", HistoryScope::all, TextSearch::indexed},
        {"w1", std::nullopt, "", HistoryScope::saved, TextSearch::indexed},
        {"w3", "r3", "", HistoryScope::all, TextSearch::indexed},
        {"w3", "r4", "", HistoryScope::archived, TextSearch::indexed},
        {"w1", "r1", "", HistoryScope::all, TextSearch::indexed},
    };
    for (const char* query : {"brake", "BRAKE", "bra\u212ae", "caf\u00e9", "CAF\u00c9", "watcher", "e caf",
                              "bike", "deals", "\u00e4rger caf\u00e9"})
        for (ResultHistoryFilter filter : filters) {
            filter.query = query;
            SCOPED_TRACE("query \"" + filter.query + "\" of " + filter.worker_id.value_or("every task") + ", " +
                         filter.run_id.value_or("every run") + ", scope " +
                         std::to_string(static_cast<int>(filter.scope)));
            const std::string indexed = pages(filter);
            filter.text_search = TextSearch::full_scan;
            EXPECT_EQ(indexed, pages(filter));
        }
}

TEST_F(ResultTextIndexTest, APageBeyondTheLastMatchStillCountsEveryMatch) {
    // A cursor older than every result (its results deleted since the page before) leaves an
    // empty page, whose total is still every match.
    const records::HistoryCursor past_every_result{1, "a"};
    for (const char* query : {"bike", "filler", "rack", "\u00e9cole", "no such thing", "deals", "bi"})
        for (TextSearch way : {TextSearch::indexed, TextSearch::full_scan}) {
            SCOPED_TRACE(std::string(query) + (way == TextSearch::indexed ? " indexed" : " scanned"));
            auto page = MUST(search_result_history(
                db, ResultHistoryFilter{std::nullopt, std::nullopt, query, HistoryScope::all, way},
                past_every_result));
            EXPECT_TRUE(page.items.empty());
            auto first = MUST(search_result_history(
                db, ResultHistoryFilter{std::nullopt, std::nullopt, query, HistoryScope::all, TextSearch::full_scan},
                std::nullopt));
            EXPECT_EQ(page.summary.total, first.summary.total);
        }
}

TEST_F(ResultTextIndexTest, QueriesOfThreeCharactersOrMoreAreNarrowedByTheIndex) {
    // With the index emptied behind the search's back, only the narrowed searches lose rows.
    execute("INSERT INTO worker_result_text(worker_result_text) VALUES('delete-all')");
    const struct {
        const char* query;
        std::string indexed;
    } cases[] = {
        {"bi", pages("bi", TextSearch::full_scan)},
        {"\u00c9C", pages("\u00c9C", TextSearch::full_scan)},
        {"road", "total 0; "},
        {"\u00c9CO", "total 0; "},
        // Every result of a task whose name holds the text is a candidate without the index.
        {"deals", pages("deals", TextSearch::full_scan)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(pages(c.query, TextSearch::indexed), c.indexed);
    }
}

TEST_F(ResultTextIndexTest, TheUpgradeFillsTheIndexForResultsStoredBefore) {
    // A store from before the index: neither its table nor its triggers.
    execute("DROP TRIGGER worker_result_text_insert; DROP TRIGGER worker_result_text_delete; "
            "DROP TRIGGER worker_result_text_update; DROP TABLE worker_result_text");
    add("late", "w1", 900, "Stored before the index", "bike", nullptr);
    MUST(upgrade::migrate_database(db));
    expect_same_answers("filled by the upgrade");
    EXPECT_EQ(pages("before the index", TextSearch::indexed), "late total 1; ");
}

TEST_F(ResultTextIndexTest, TheUpgradeMarksTheResultsStoredBeforeThatTheIndexMayMisread) {
    // A store whose text index was made before the results it may misread were marked.
    execute("DROP INDEX idx_worker_results_text_checked");
    add("late", "w1", 900, std::string("Kept\0 apart from the index", 27), nullptr, nullptr);
    MUST(upgrade::migrate_database(db));
    expect_same_answers("marked by the upgrade");
    EXPECT_EQ(pages("apart from", TextSearch::indexed), "late total 1; ");
}

// The index's own pages, each with its content: a row taken out of the index and put in
// again leaves a new segment or at least a new structure record among them.
std::string index_pages(store::Database& db) {
    auto pages = MUST(db.prepare("SELECT id, hex(block) FROM worker_result_text_data ORDER BY id"));
    std::string text;
    while (MUST(pages.step()))
        text += std::to_string(MUST(pages.row().integer(0))) + ":" + MUST(pages.row().text(1)) + "\n";
    return text;
}

TEST_F(ResultTextIndexTest, AnUpdateThatWritesEveryTextBackAsItWasLeavesTheIndexUntouched) {
    const struct {
        const char* name;
        const char* update;
    } cases[] = {
        // Results stored without their collected title, whose titles need no cleaning: the
        // start's back-fill writes each title back unchanged.
        {"the back-fill at a start", "UPDATE worker_results SET raw_title=NULL"},
        {"every text written back", "UPDATE worker_results SET title=title, source_url=source_url, content=content"},
        {"another column beside the texts", "UPDATE worker_results SET is_saved=1, title=title"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = index_pages(db);
        execute(c.update);
        MUST(upgrade::run_start_repairs(db));
        EXPECT_EQ(index_pages(db), before);
        EXPECT_EQ(MUST(store::query_integer(db, "SELECT count(*) FROM worker_results WHERE raw_title IS NULL")), 0);
    }
    expect_same_answers("texts written back");
}

TEST_F(ResultTextIndexTest, TheFirstUpgradeOfAStoreWithAnOlderTriggerLeavesTheIndexOfTitlesItDoesNotClean) {
    // A store of an earlier version: its update trigger rewrote a row's trigrams at every
    // write of its title, and it runs until the upgrade's index step replaces it, after the
    // back-fill of the results stored without their collected title.
    execute(R"sql(
DROP TRIGGER worker_result_text_update;
CREATE TRIGGER worker_result_text_update AFTER UPDATE OF title,source_url,content ON worker_results BEGIN
    INSERT INTO worker_result_text(worker_result_text,rowid,title,source_url,content)
    VALUES('delete',OLD.rowid,OLD.title,OLD.source_url,OLD.content);
    INSERT INTO worker_result_text(rowid,title,source_url,content)
    VALUES(NEW.rowid,NEW.title,NEW.source_url,NEW.content);
END;
UPDATE worker_results SET raw_title=NULL;
)sql");
    const std::string before = index_pages(db);
    MUST(upgrade::migrate_database(db));
    EXPECT_EQ(index_pages(db), before);
    EXPECT_EQ(MUST(store::query_integer(db, "SELECT count(*) FROM worker_results WHERE raw_title IS NULL")), 0);
    expect_same_answers("upgraded");
}

TEST_F(ResultTextIndexTest, ABackFillThatCleansTitlesKeepsTheIndexInStep) {
    // Titles with a badge in front, a link hint behind or doubled spaces, stored without
    // their collected title, as deterministic runs store them; the start cleans them.
    add("s1", "w1", 900, "SPONSORED: Road bike frame", "alloy", nullptr);
    add("s2", "w2", 901, "\u00c9cole desk Opens in a new window or tab", nullptr, nullptr);
    add("s3", "w1", 902, "Bike   rack  \u212a  wide", "steel", nullptr);
    add("s4", "w2", 903, "NEW LISTING Caf\u00e9 table", nullptr, "https://cafe.example/");
    execute("UPDATE worker_results SET raw_title=NULL");
    MUST(upgrade::run_start_repairs(db));
    auto titles = MUST(db.prepare("SELECT group_concat(title, '|') FROM (SELECT title FROM worker_results "
                                  "WHERE id IN ('s1','s2','s3','s4') ORDER BY id)"));
    ASSERT_TRUE(MUST(titles.step()));
    EXPECT_EQ(MUST(titles.row().text(0)), "Road bike frame|\u00c9cole desk|Bike rack \u212a wide|Caf\u00e9 table");
    expect_same_answers("titles cleaned by the back-fill");
    for (const char* query : {"sponsored", "new window", "listing caf", "rack \u212a w", "k rack", "e table"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(pages(query, TextSearch::indexed), pages(query, TextSearch::full_scan));
    }
}

TEST_F(ResultTextIndexTest, TheUpgradeGivesAnOlderStoreTheUpdateTriggerOfThisProgram) {
    // A store whose update trigger rewrote a result's trigrams at every update of its texts.
    execute(R"sql(
DROP TRIGGER worker_result_text_update;
CREATE TRIGGER worker_result_text_update AFTER UPDATE OF title,source_url,content ON worker_results BEGIN
    INSERT INTO worker_result_text(worker_result_text,rowid,title,source_url,content)
    VALUES('delete',OLD.rowid,OLD.title,OLD.source_url,OLD.content);
    INSERT INTO worker_result_text(rowid,title,source_url,content)
    VALUES(NEW.rowid,NEW.title,NEW.source_url,NEW.content);
END;
)sql");
    MUST(upgrade::migrate_database(db));
    const std::string before = index_pages(db);
    execute("UPDATE worker_results SET title=title");
    EXPECT_EQ(index_pages(db), before);
    sql("UPDATE worker_results SET title='Renamed chair' WHERE id='a'");
    expect_same_answers("after the upgrade");
    EXPECT_EQ(pages("renamed", TextSearch::indexed), "a total 1; ");
}

TEST_F(ResultTextIndexTest, ACopyMadeByVacuumIntoKeepsItsIndexInStep) {
    // Backups are written with VACUUM INTO; the index refers to results by rowid, so the
    // copy must keep every result's rowid.
    execute("DELETE FROM worker_results WHERE id IN ('a','n100','n130')");
    const std::filesystem::path copy = folder / "copy.sqlite";
    sql("VACUUM INTO ?1", copy.string());
    db = tovik::testing::create_database(copy);
    expect_same_answers("in the copy");
}

TEST(ResultTextIndexQueries, ThreeCharactersAreNeeded) {
    const struct {
        std::string query;
        bool narrows;
    } cases[] = {{"", false}, {"ab", false}, {"abc", true}, {"\u00e9\u00e9", false}, {"\u00e9\u00e9\u00e9", true},
                 {std::string("ab\0cd", 5), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(text_index_narrows(c.query), c.narrows);
    }
}

}  // namespace
}  // namespace tovik::items
