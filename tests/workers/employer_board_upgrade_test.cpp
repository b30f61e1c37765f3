// The employer-board upgrade offer of a job worker's detail and the reviewed upgrade,
// through the dispatcher, over workers whose plans the legacy adapter built from their steps.

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using nlohmann::json;

// Drives the upgrade through two commands: get_worker, whose answer carries an offer with a
// digest, and upgrade_employer_boards, which takes that digest back and either activates a new
// plan version or refuses with one sentence. The fixture lays down steps in the shape the offer
// recognizes, and the tests compare both the answers and the database rows. The digest ties the
// commands together: it has to be read from the detail first, and a change to the steps makes it
// out of date.
constexpr const char* k_reader = R"({"selector":"a[href]","maxItems":25,"canonicalize":true,"captureContext":true})";
// One sentence serves all the refusals tested here, whether the digest is stale, mistyped, empty
// or already used, so the text does not tell which it was.
constexpr const char* k_changed = "This task changed. Reopen its plan to review the current employer boards.";

// The address is stored twice, at the top and under "source", and both copies come from one string
// so they cannot differ.
std::string open_config(const std::string& company) {
    const std::string url = "https://jobs.lever.co/" + company;
    return json{{"url", url}, {"source", {{"url", url}}}}.dump();
}

// Makes one title rule for each part between commas. "Data,Analyst" gives "Data" from 0 to 4, then
// "Analyst" from 5 to 12, and start becomes 13, which ends the loop. Spaces do not split, so "Data
// Analyst" stays one rule.
std::string filter_config(const std::string& words) {
    json rules = json::array();
    std::string::size_type start = 0;
    // The comparison includes the size itself, so empty words still give one rule with an empty
    // value, and a trailing comma adds one.
    while (start <= words.size()) {
        // At the last part find returns npos, and min turns that into the end of the text; without
        // it, end + 1 would wrap to 0 and the loop would start over.
        const auto end = std::min(words.find(',', start), words.size());
        rules.push_back({{"field", "title"}, {"operator", "contains_phrase"}, {"value", words.substr(start, end - start)}});
        start = end + 1;
    }
    return json{{"rules", rules}, {"matchMode", "all"}}.dump();
}

class EmployerBoardUpgrade : public testing::WorkerStore {
protected:
    // A job worker reading each company's board with the four older steps, in that order,
    // then saving what they kept.
    void add_job_worker(const std::string& id, const std::vector<std::string>& companies,
                        const std::string& words = "Data,Analyst", const std::string& reader = k_reader) {
        add_worker({.id = id, .template_id = "job-application-assistant", .template_version = 1});
        // Positions run on across the boards: with two companies the first takes 0 to 3, the
        // second 4 to 7, and the save step 8.
        int64_t position = 0;
        for (const std::string& company : companies) {
            // The company is part of each step id, as in "w-acme-links", so the boards of one
            // worker do not clash and tests can name a step directly.
            const std::string prefix = id + "-" + company;
            add_step(prefix + "-open", id, position++, "open_page", open_config(company));
            add_step(prefix + "-wait", id, position++, "wait", R"({"seconds":2})");
            add_step(prefix + "-links", id, position++, "extract_links", reader);
            add_step(prefix + "-filter", id, position++, "filter_items", filter_config(words));
        }
        add_step(id + "-save", id, position, "save_result");
    }

    // The returned json is not const, so asking it for a missing key yields null. An is_null check
    // on the offer therefore accepts an absent offer as well as a null one.
    json detail(const std::string& id) {
        testing::Answer answer = call("get_worker", json{{"id", id}}.dump());
        EXPECT_TRUE(answer.ok) << answer.text;
        return json::parse(answer.text);
    }

    testing::Answer upgrade(const std::string& id, const std::string& digest) {
        return call("upgrade_employer_boards", json{{"workerId", id}, {"reviewedDigest", digest}}.dump());
    }

    // The sentence of a refused upgrade.
    std::string refusal(const std::string& id, const std::string& digest) {
        // A refused command answers with a JSON string, quotes included, so it is parsed before
        // the sentence is compared.
        testing::Answer answer = upgrade(id, digest);
        EXPECT_FALSE(answer.ok);
        return json::parse(answer.text).get<std::string>();
    }

    std::string config_of(const std::string& step_id) {
        return text("SELECT config_json FROM worker_steps WHERE id=?1", step_id);
    }
};

TEST_F(EmployerBoardUpgrade, TwoBoardsAreUpgradedInOneReviewedPlanVersion) {
    add_job_worker("w", {"acme", "globex"});
    const json offer = detail("w")["employerBoardUpgrade"];
    ASSERT_TRUE(offer.is_object()) << offer.dump();
    ASSERT_EQ(offer["boards"].size(), 2u);
    const json& first = offer["boards"][0];
    EXPECT_EQ(first["url"], "https://jobs.lever.co/acme");
    // The two title rules "Data" and "Analyst" come back joined by a space as one role.
    EXPECT_EQ(first["role"], "Data Analyst");
    EXPECT_EQ(first["limit"], 25);
    EXPECT_EQ(first["readerId"], "w-acme-links");
    EXPECT_EQ(first["filterId"], "w-acme-filter");
    EXPECT_EQ(offer["boards"][1]["url"], "https://jobs.lever.co/globex");
    // The digest, the old version and the node ids are taken before the upgrade, because
    // afterwards the offer is gone and the worker points at another version.
    const std::string digest = offer["digest"];
    EXPECT_EQ(detail("w")["employerBoardUpgrade"]["digest"], digest) << "an unchanged worker keeps its digest";
    const std::string old_version = text("SELECT active_plan_version_id FROM workers WHERE id='w'");
    const std::string filter_node = first["filterNode"];

    testing::Answer answer = upgrade("w", digest);
    ASSERT_TRUE(answer.ok) << answer.text;
    const json after = json::parse(answer.text);
    EXPECT_TRUE(after["employerBoardUpgrade"].is_null());
    EXPECT_EQ(after["plan"]["source"], "employer_board_upgrade");
    // Both boards are upgraded by one new version: the plan built from the steps was 1, and a
    // version for each board would have ended at 3.
    EXPECT_EQ(after["plan"]["versionNumber"], 2);
    for (const json& node : after["plan"]["plan"]["steps"])
        EXPECT_NE(node["displayType"], "filter_items") << node.dump();
    // What the last filter fed is fed by its reader, with the same keys.
    const std::string last_reader = offer["boards"][1]["readerNode"];
    // The checks inside the loop would pass unnoticed if no connection reached the save node, so
    // the connections are counted as well.
    int into_save = 0;
    for (const json& connection : after["plan"]["plan"]["connections"]) {
        EXPECT_NE(connection["toStepId"], filter_node);
        EXPECT_NE(connection["fromStepId"], filter_node);
        // Plan nodes take their id from the worker step with "plan-" in front, so step w-save is
        // node plan-w-save.
        if (connection["toStepId"] == "plan-w-save") {
            ++into_save;
            EXPECT_EQ(connection["fromStepId"], last_reader);
            EXPECT_EQ(connection["outputKey"], "items");
            EXPECT_EQ(connection["inputKey"], "items");
        }
    }
    EXPECT_EQ(into_save, 1);
    // The reader keeps its limit of 25 and its link settings, but its selector is replaced and it
    // gains the role, the page it expects and its waiting settings. Both sides are parsed, so key
    // order does not matter.
    EXPECT_EQ(json::parse(config_of("w-acme-links")),
              json::parse(R"({"canonicalize":true,"captureContext":true,"collectionTimeoutMs":8000,
                "emptyStateSelector":".postings-wrapper .no-postings-message","expectedPageUrl":"https://jobs.lever.co/acme",
                "leverJobRole":"Data Analyst","maxItems":25,"readySelector":".postings-wrapper",
                "selector":".postings-wrapper .posting"})"));
    // The older filter steps stay in the table, switched off. Read by position, each board gives
    // 1110 for open, wait, links and filter, and the save step adds the last 1. The inner query
    // fixes the order before the flags are joined.
    EXPECT_EQ(text("SELECT group_concat(is_enabled, '') FROM (SELECT is_enabled FROM worker_steps WHERE worker_id='w' "
                   "ORDER BY position)"),
              "111011101");
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id=?1", old_version), "superseded");
    // The event is compared as text, which works because json writes its object keys in sorted
    // order on both sides.
    EXPECT_EQ(text("SELECT metadata_json FROM activity_events WHERE worker_id='w' AND event_type='plan_activated' "
                   "ORDER BY created_at DESC LIMIT 1"),
              json({{"parentVersionId", old_version}, {"planVersionId", after["plan"]["id"]}}).dump());

    // The same digest again finds nothing left to upgrade.
    EXPECT_EQ(refusal("w", digest), k_changed);
}

// Any change since the review, or a digest that is not the one shown, changes nothing.
TEST_F(EmployerBoardUpgrade, AStaleOrWrongDigestIsRefused) {
    add_job_worker("w", {"acme"});
    const std::string digest = detail("w")["employerBoardUpgrade"]["digest"];
    std::string upper = digest;
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string flipped = digest;
    // Picks a character that surely differs from the one there: '0' becomes '1', and anything
    // else, such as 'a', becomes '0'.
    flipped[10] = flipped[10] == '0' ? '1' : '0';
    for (const std::string& wrong : {upper, flipped, std::string()})
        EXPECT_EQ(refusal("w", wrong), k_changed) << wrong;

    // No setting of the step changes, just its update time, and that alone is enough to give the
    // worker another digest.
    sql("UPDATE worker_steps SET updated_at=2 WHERE id='w-acme-wait'");
    EXPECT_EQ(refusal("w", digest), k_changed);
    const std::string fresh = detail("w")["employerBoardUpgrade"]["digest"];
    EXPECT_NE(fresh, digest);

    // A live run hides the offer while it lasts.
    add_run({.id = "r", .worker_id = "w", .status = "running"});
    EXPECT_TRUE(detail("w")["employerBoardUpgrade"].is_null());
    // The digest was current until the run began, so this refusal comes from the run and not from
    // a stale digest.
    EXPECT_EQ(refusal("w", fresh), k_changed);
    // After all these refusals the worker still has its first plan version, and its reader's
    // settings are the same text as at the start.
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions WHERE worker_id='w'"), 1);
    EXPECT_EQ(config_of("w-acme-links"), k_reader);
}

// Steps that are not exactly the older board reading are never offered.
TEST_F(EmployerBoardUpgrade, OnlyTheExactOlderStepsAreRecognized) {
    struct Case {
        const char* name;
        std::string words;
        std::string reader;
    } cases[] = {
        {"two words in one rule", "Data Analyst", k_reader},
        {"a rule of punctuation only", "Data,--", k_reader},
        {"another selector", "Data", R"({"selector":"a.job","maxItems":5,"canonicalize":true,"captureContext":true})"},
        {"no canonical links", "Data", R"({"selector":"a[href]","maxItems":5,"canonicalize":false,"captureContext":true})"},
        {"an extra setting", "Data",
         R"({"selector":"a[href]","maxItems":5,"canonicalize":true,"captureContext":true,"x":1})"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "w" + std::to_string(n++);
        // Each case gets a worker of its own, w0 to w4, so the cases can share one database and
        // the company acme without sharing step ids.
        add_job_worker(id, {"acme"}, c.words, c.reader);
        EXPECT_TRUE(detail(id)["employerBoardUpgrade"].is_null());
    }
    // Another template or an "any" filter neither.
    add_worker({.id = "plain"});
    add_step("plain-open", "plain", 0, "open_page", open_config("acme"));
    add_step("plain-wait", "plain", 1, "wait", R"({"seconds":2})");
    add_step("plain-links", "plain", 2, "extract_links", k_reader);
    add_step("plain-filter", "plain", 3, "filter_items", filter_config("Data"));
    add_step("plain-save", "plain", 4, "save_result");
    EXPECT_TRUE(detail("plain")["employerBoardUpgrade"].is_null());
    add_job_worker("any", {"acme"});
    // The quotes belong to the pattern, so the match mode is replaced and not some longer word
    // that contains "all".
    sql("UPDATE worker_steps SET config_json=replace(config_json,'\"all\"','\"any\"') WHERE id='any-acme-filter'");
    EXPECT_TRUE(detail("any")["employerBoardUpgrade"].is_null());
}

}  // namespace
}  // namespace tovik::workers
