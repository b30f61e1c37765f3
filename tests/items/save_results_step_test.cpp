// The save findings step and its website monitor against the upgraded store: which items
// are new, which were saved before, what is inserted and what the receipt says.

#include "items/live/save_results_step.h"

#include "items/live/provenance_carry.h"
#include "items/listings/reddit_thread_address.h"
#include "items/listings/rental_terms.h"
#include "items/live_step_store.h"

namespace tovik::items {
namespace {

// Runs the step against a store and compares receipts as short count texts. Saves within one test
// build on each other, so the order of the calls is part of what is checked.
class SaveResultsStepTest : public testing::LiveStepStore {
protected:
    // Numbers the saves within a test. The first is save1, a name the tests use to look up its
    // stored status and output.
    int next_step = 0;

    // Saves `input` (nothing: no input reaches the step) in a new step run of `run`.
    Result<nlohmann::json> save(const std::string& settings, std::optional<std::string> input,
                                SaveMode mode = SaveMode::persist, const std::string& worker = "w1",
                                const std::string& run = "r1") {
        std::string id = "save" + std::to_string(++next_step);
        step_run(id, next_step, "save_result", "running", std::nullopt, settings, run);
        // Only a given input is registered, which keeps "no input" apart from an empty list: the
        // first makes one result from the settings, the second saves nothing.
        if (input)
            preceding[id] = MUST(json::parse(*input));
        return run_save_results_step(db, services(), SaveStep{worker, run, id}, MUST(json::parse(settings)), mode);
    }
    // The receipt's counts: new (saved or wouldSave), alreadySaved, repeatedInInput, inputCount.
    static std::string counts(const Result<nlohmann::json>& receipt) {
        // A failed save gives its message instead of counts, so both outcomes can be compared as
        // text.
        if (!receipt)
            return "error:" + receipt.error();
        const nlohmann::json& r = *receipt;
        // A persisting receipt carries saved and a dry run carries wouldSave; the tests read
        // either one as the first number.
        nlohmann::json fresh = r.contains("saved") ? r["saved"] : r["wouldSave"];
        return fresh.dump() + " " + r["alreadySaved"].dump() + " " + r["repeatedInInput"].dump() + " of " +
               r["inputCount"].dump();
    }
    std::int64_t results(const std::string& worker = "w1") {
        return MUST(store::query_integer(db, "SELECT COUNT(*) FROM worker_results WHERE worker_id=?1", worker));
    }
    nlohmann::json newest_metadata() {
        // Sorting by rowid picks the row inserted last even when several rows share a creation
        // time. Only worker w1 is looked at.
        return MUST(json::parse(column("SELECT metadata_json FROM worker_results WHERE worker_id=?1 ORDER BY rowid "
                                       "DESC LIMIT 1",
                                       "w1")));
    }
    // Links read from one page, with provenance naming that page, as an extraction stores them.
    static std::string links_on(const std::string& page, const std::vector<std::pair<std::string, std::string>>& links) {
        nlohmann::json items = nlohmann::json::array();
        for (const auto& [url, title] : links)
            items.push_back({{"url", url}, {"title", title}});
        nlohmann::json output = {{"sourcePageUrl", page}, {"items", items}};
        // The provenance names r0 and x0, not the run and step doing the save, as if an earlier
        // extraction had read the page.
        return json::to_text(attach_observed_page_provenance(output, "r0", "x0"));
    }
};

TEST_F(SaveResultsStepTest, WithoutInputOneResultIsMadeFromTheSettings) {
    auto receipt = save("{}", std::nullopt);
    ASSERT_EQ(counts(receipt), "1 0 0 of 1");
    // Empty settings give the fallback title, empty content and no link.
    EXPECT_EQ(column("SELECT title || '|' || content || '|' || IFNULL(source_url,'none') FROM worker_results WHERE worker_id=?1", "w1"),
              "Saved result||none");
    EXPECT_EQ((*receipt)["dryRun"], false);
    EXPECT_EQ(status_of("save1"), "completed");
    // The receipt returned to the caller is also what the step run keeps as its output.
    EXPECT_EQ(MUST(json::parse(output_of("save1"))), *receipt);

    // A title that is present but blank is an error; the fallback is used only when the settings
    // have none.
    EXPECT_EQ(counts(save(R"({"title":"   "})", std::nullopt)),
              "error:A result has no readable title. Review the input before saving.");
    // An input object without a list of items counts as zero items and does not fall back to a
    // result made from the settings.
    EXPECT_EQ(counts(save("{}", R"({"summary":{}})")), "0 0 0 of 0");
    EXPECT_EQ(counts(save("{}", "[]")), "0 0 0 of 0");
}

TEST_F(SaveResultsStepTest, EachFindingIsSavedOncePerWorker) {
    std::string two_same = R"([{"url":"https://a.example/1","title":"One"},{"url":"https://a.example/1","title":"Again"}])";
    // The titles differ but the link is the same, so the second item is a repeat: one saved, none
    // known before, one repeated, of two.
    ASSERT_EQ(counts(save("{}", two_same)), "1 0 1 of 2");
    // On the second run the first item is already saved, while the other still counts as a repeat
    // within the input and not as a second known result.
    EXPECT_EQ(counts(save("{}", two_same)), "0 1 1 of 2");
    EXPECT_EQ(counts(save("{}", two_same, SaveMode::persist, "w2", "o1")), "1 0 1 of 2")
        << "another worker's saved link does not count";

    // A dry run counts what it would save and changes nothing but its step run.
    auto dry = save("{}", R"([{"url":"https://a.example/2","title":"Two"}])", SaveMode::dry_run);
    EXPECT_EQ(counts(dry), "1 0 0 of 1");
    EXPECT_EQ((*dry)["resultIds"], nlohmann::json::array());
    EXPECT_EQ((*dry)["dryRun"], true);
    // Still one row for w1: the first link. The second save found it again, w2's row is counted
    // apart and the dry run inserted nothing.
    EXPECT_EQ(results(), 1);

    // Items without links are known by their title and content.
    std::string plain = R"([{"title":"Note","content":"Body"}])";
    EXPECT_EQ(counts(save("{}", plain)), "1 0 0 of 1");
    EXPECT_EQ(counts(save("{}", plain)), "0 1 0 of 1");
}

TEST_F(SaveResultsStepTest, VerifiedLinkKindsNeedTheirOwnLinks) {
    std::string listing = R"({"resultKind":"marketplace_match","sourceLabel":"Craigslist · Portland"})";
    // The link is present but not on the labelled site, so the save is refused. The same item
    // passes below under another label.
    EXPECT_EQ(counts(save(listing, R"([{"url":"https://elsewhere.example/item/1","title":"Bike"}])")),
              "error:This Craigslist result has no verified listing link. Review the collection step or create a "
              "Zerezedaved Arazi task using your regional Craigslist address.");
    EXPECT_EQ(counts(save(R"({"resultKind":"marketplace_match","sourceLabel":"Other site"})",
                          R"([{"url":"https://elsewhere.example/item/1","title":"Bike"}])")),
              "1 0 0 of 1");

    std::string reddit = R"({"resultKind":"reddit_post"})";
    // Host, letter case of the post id and the trailing part of the path all differ, yet both
    // addresses name post abc12, so the second is a repeat.
    EXPECT_EQ(counts(save(reddit, R"([{"url":"https://www.reddit.com/r/bikes/comments/AbC12/x/","title":"A"},
                                      {"url":"https://old.reddit.com/r/bikes/comments/abc12","title":"B"}])")),
              "1 0 1 of 2");
    EXPECT_EQ(counts(save(reddit, R"([{"url":"https://example.com/r/bikes/comments/abc12","title":"A"}])")),
              "error:A Reddit finding needs its own verified post permalink. Review the collection step and retry.");

    struct Case {
        const char* address;
        std::optional<std::string> identity;
    };
    // The first address shows that an underscore in the community name is fine and that the id is
    // lowered, Q9 to q9. Each other address breaks one rule: https, an accepted host, no hyphen in
    // the community, no underscore in the id, and the word "comments".
    const Case cases[] = {
        {"https://reddit.com/r/a_b/comments/Q9", "reddit-post:q9"},
        {"http://reddit.com/r/a/comments/q9", std::nullopt},
        {"https://new.reddit.com/r/a/comments/q9", std::nullopt},
        {"https://reddit.com/r/a-b/comments/q9", std::nullopt},
        {"https://reddit.com/r/a/comments/q_9", std::nullopt},
        {"https://reddit.com/r/a/comment/q9", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(parse_reddit_thread_address(c.address), c.identity);
    }
    EXPECT_TRUE(is_listing_site_label("CrAiGsList"));
    // A separator with no place after it does not count as the site's label, unlike "Craigslist ·
    // Portland" above.
    EXPECT_FALSE(is_listing_site_label("Craigslist ·"));
}

TEST_F(SaveResultsStepTest, ANewsEditionListsAtMostFortyMatchesWithTheirFirstExcerpt) {
    nlohmann::json stories = nlohmann::json::array();
    // Story 1 has a paragraph number of 201 and story 2 a text of 321 characters; each is out of
    // range for an excerpt. The others carry a usable one.
    for (int index = 0; index < 50; ++index)
        stories.push_back({{"url", "https://news.example/" + std::to_string(index)},
                           {"title", "Story " + std::to_string(index)},
                           {"sourcePageUrl", "https://news.example/"},
                           {"articleBrief",
                            {{"version", 1},
                             {"excerpts", {{{"paragraph", index == 1 ? 201 : 3},
                                            {"text", index == 2 ? std::string(321, 'x') : "First lines"}}}}}}});
    auto receipt = save(R"({"resultKind":"news_story","criteria":{"edition":"combined","basis":"article_excerpts"}})",
                        json::to_text(stories));
    // The limit of forty applies to the list in the receipt only; all fifty stories are saved.
    ASSERT_EQ(counts(receipt), "50 0 0 of 50");
    const nlohmann::json& matches = (*receipt)["newsMatches"];
    ASSERT_EQ(matches.size(), 40u);
    EXPECT_EQ(json::to_text(matches[0]),
              R"({"excerpt":{"paragraph":3,"text":"First lines"},"indexUrl":"https://news.example/","saveState":"saved","title":"Story 0","url":"https://news.example/0"})");
    // An unusable excerpt is left out, but its story keeps its place in the list.
    EXPECT_FALSE(matches[1].contains("excerpt"));
    EXPECT_FALSE(matches[2].contains("excerpt"));
    // 320 characters is the longest text accepted, one fewer than story 2 has. Text made only of
    // white space is refused as well.
    EXPECT_TRUE(is_usable_excerpt_text(std::string(320, 'x')));
    EXPECT_FALSE(is_usable_excerpt_text(" \n "));
}

TEST_F(SaveResultsStepTest, ARentalIsSavedAgainOnlyWhenItsTermsChanged) {
    std::string settings = R"({"resultKind":"rental_listing"})";
    // Only the rent varies between calls, so any difference in the counts comes from the terms and
    // not from the link or title.
    auto home = [](int rent) {
        return R"([{"url":"https://homes.example/1","title":"Flat","address":"1 Main St","rentUsd":)" +
               std::to_string(rent) + R"(,"bedrooms":2,"listedAvailable":true,"availability":"Now"}])";
    };
    ASSERT_EQ(counts(save(settings, home(1500))), "1 0 0 of 1");
    EXPECT_EQ(counts(save(settings, home(1500))), "0 1 0 of 1");
    // The link is known, but 1450 differs from the saved 1500, so the listing counts as new and
    // its metadata keeps the earlier terms beside it.
    ASSERT_EQ(counts(save(settings, home(1450))), "1 0 0 of 1");
    EXPECT_EQ(newest_metadata()["previousRentalTerms"]["rentUsd"], 1500);
    // The latest terms are those of the second saved row. They hold neither title nor link, so a
    // change in those is not a change of terms.
    EXPECT_EQ(json::to_text(MUST(latest_saved_rental_terms(db, "w1", "https://homes.example/1")).value()),
              R"({"address":"1 Main St","availability":"Now","bedrooms":2,"listedAvailable":true,"rentUsd":1450})");
    EXPECT_EQ(counts(save(settings, R"([{"title":"No link"}])")), "error:A rental finding needs its listing link.");
}

TEST_F(SaveResultsStepTest, StoredMetadataDropsEmptyMatchesAndKeepsTheBaseForNulls) {
    // The item's resultKind is null and must not wipe out the job_match set by the step.
    ASSERT_EQ(counts(save(R"({"resultKind":"job_match","sourceIndex":2})",
                          R"([{"url":"https://jobs.example/1","title":"Cook  ✓","resultKind":null}])")),
              "1 0 0 of 1");
    nlohmann::json metadata = newest_metadata();
    // The item has no match details, so the block that would hold only nulls is not stored.
    EXPECT_FALSE(metadata.contains("match"));
    EXPECT_EQ(metadata["resultKind"], "job_match");
    EXPECT_EQ(metadata["sourceIndex"], 2);
    EXPECT_EQ(metadata["executionMode"], "live");
    EXPECT_EQ(metadata["item"]["url"], "https://jobs.example/1");
}

TEST_F(SaveResultsStepTest, AMonitorSavesNewAndChangedTitlesPerPage) {
    std::string page = "https://shop.example/new";
    // Nothing was saved for this page before, so all three links are new and become what the next
    // run is compared with.
    ASSERT_EQ(counts(save(R"({"monitorMode":"changes"})",
                          links_on(page, {{"https://shop.example/a", "A"}, {"https://shop.example/b", "B"},
                                          {"https://shop.example/c", "C"}}))),
              "3 0 0 of 3");
    std::string second = links_on(page, {{"https://shop.example/a", "A"}, {"https://shop.example/b", "B2"},
                                         {"https://shop.example/c", "C"}});
    auto changes = save(R"({"monitorMode":"changes"})", second);
    // Only b has another title, B2 instead of B. It is saved again, while a and c count as already
    // saved.
    ASSERT_EQ(counts(changes), "1 2 0 of 3");
    EXPECT_EQ(json::to_text((*changes)["monitor"]),
              R"({"changedTitles":1,"mode":"changes","newLinks":0,"unchangedTitles":2})");
    EXPECT_EQ(json::to_text(newest_metadata()["monitorObservation"]),
              R"({"previousTitle":"B","source":"https://shop.example/new","state":"changed"})");

    // The input is the same as before, so all three titles are unchanged, b now being compared
    // with B2. This mode saves them all the same.
    auto all = save(R"({"monitorMode":"all_matches","resultKind":null})", second);
    EXPECT_EQ(counts(all), "3 0 0 of 3");
    EXPECT_EQ((*all)["monitor"]["unchangedTitles"], 3);

    auto elsewhere = save(R"({"monitorMode":"changes"})", links_on("https://shop.example/other",
                                                                   {{"https://shop.example/a", "A"}}));
    EXPECT_EQ((*elsewhere)["monitor"]["newLinks"], 1) << "the page is part of an observation's identity";

    // Plain items carry no provenance, so there is no page to compare them against and the monitor
    // refuses them.
    EXPECT_EQ(counts(save(R"({"monitorMode":"changes"})", R"([{"url":"https://shop.example/a","title":"A"}])")),
              "error:The monitor needs links collected from one identifiable page. Review the source step.");
}

TEST_F(SaveResultsStepTest, AMonitorPicksUpTitlesAnOrdinarySaveKeptForThePage) {
    std::string page = "https://shop.example/new";
    // This save has no monitor mode, but its input names the page, which is enough for a later
    // monitor to use it as the earlier title.
    ASSERT_EQ(counts(save("{}", links_on(page, {{"https://shop.example/a", "Old title"}}))), "1 0 0 of 1");
    auto receipt = save(R"({"monitorMode":"changes"})", links_on(page, {{"https://shop.example/a", "old title"}}));
    // The link is not new, and the title counts as changed although only its first letter went
    // from upper to lower case.
    EXPECT_EQ(json::to_text((*receipt)["monitor"]),
              R"({"changedTitles":1,"mode":"changes","newLinks":0,"unchangedTitles":0})");
}

TEST_F(SaveResultsStepTest, AStepOutsideItsRunOrTaskSavesNothing) {
    // Run r1 belongs to w1, so naming w2 with it is refused even though the step run exists.
    EXPECT_EQ(counts(save("{}", std::nullopt, SaveMode::persist, "w2", "r1")),
              "error:The save step does not belong to this task.");
    // No step run has this id, so the call goes straight to the step without the helper, which
    // would create one.
    auto stray = run_save_results_step(db, services(), SaveStep{"w1", "r1", "nowhere"}, nlohmann::json::object(),
                                       SaveMode::persist);
    EXPECT_EQ(counts(stray), "error:The save step no longer belongs to this run.");
    // The mode is matched exactly, including case. An unknown mode is an error even when no input
    // reached the step.
    EXPECT_EQ(counts(save(R"({"monitorMode":"Changes"})", std::nullopt)),
              "error:Choose whether to save changed links or all matching links.");
}

TEST_F(SaveResultsStepTest, TheFirstResultStepPositionPlacesANewListingCheck) {
    // With no steps inserted yet, the position is the start.
    EXPECT_EQ(MUST(migration_first_result_step_position(db, "w1")), 0);
    execute("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, created_at, updated_at) "
            "VALUES ('a', 'w1', 0, 'extract_links', 'Read', '{}', 1, 1), ('b', 'w1', 1, 'sort_items', 'Sort', '{}', 1, 1)");
    // Neither reading nor sorting counts as a result step, so the answer is the place after the
    // last step: positions 0 and 1 are taken, giving 2.
    EXPECT_EQ(MUST(migration_first_result_step_position(db, "w1")), 2);
    execute("INSERT INTO worker_steps (id, worker_id, position, step_type, label, config_json, created_at, updated_at) "
            "VALUES ('c', 'w1', 2, 'limit_items', 'Limit', '{}', 1, 1), ('d', 'w1', 3, 'save_result', 'Save', '{}', 1, 1)");
    // limit_items at 2 already counts as a result step, so the answer is 2 and not the save step's
    // 3.
    EXPECT_EQ(MUST(migration_first_result_step_position(db, "w1")), 2);
}

}  // namespace
}  // namespace tovik::items
