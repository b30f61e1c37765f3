// Steps of a browser run that the website pane carries out, driven through the engine and
// the dispatcher with the headless shell: a page opened and its links collected keep the
// page they were read from, so a link monitor can tell new, changed and unchanged links
// across runs; a completed run records what its buyer search showed of listings saved
// before; a screenshot's record names the worker, run and step run that took it.

#include "browser/commands.h"
#include "browser/live_run_services.h"
#include "browser/pane/page_load_state.h"
#include "ipc/window_labels.h"
#include "runs/advance/live_run_advance.h"
#include "runs/browser/page_load_resume.h"
#include "run_test_support.h"

namespace tovik::runs {
namespace {

constexpr const char* k_list_page = "https://news.example.com/list";
constexpr const char* k_document = "0a1b2c3d-00000001-ffffffff-12345678";

struct Link {
    std::string url;
    std::string title;
};

class BrowserRunSteps : public testing::RunStore {
protected:
    void SetUp() override {
        browser::LiveRunServices services = testing::with_run_authorities();
        services.accept_live_step_response = testing::accept_pane_report;
        services.resume_run_after_page_load = resume_run_after_page_load;
        browser::install_live_run_services(std::move(services));
        browser::register_commands(table);
        MUST(headless_shell().create_window(
            {.label = ipc::focused_site_label("p1"), .url = "about:blank", .title = "News", .size = {1200, 800}}));
        add_profile("p1");
    }

    void TearDown() override { browser::install_live_run_services({}); }

    // A running browser run of the worker with one queued step run per step, bound to p1.
    void begin_run(const std::string& run_id, const std::string& worker_id, int64_t started_at) {
        sql("UPDATE workers SET status='running' WHERE id=?1", worker_id);
        add_run({.id = run_id, .worker_id = worker_id, .status = "running", .started_at = started_at});
        sql("UPDATE worker_runs SET runtime_kind='browser' WHERE id=?1", run_id);
        sql("INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at, "
            "step_type_snapshot, label_snapshot, config_json_snapshot) SELECT ?1 || '-' || id, ?1, id, position, "
            "'queued', ?2, step_type, label, config_json FROM worker_steps WHERE worker_id=?3",
            run_id, started_at, worker_id);
        sql("INSERT INTO browser_runtime_state (profile_id, worker_id, run_id, control_state, updated_at) VALUES "
            "('p1', ?1, ?2, 'running', 1) ON CONFLICT(profile_id) DO UPDATE SET worker_id=excluded.worker_id, "
            "run_id=excluded.run_id, control_state='running'",
            worker_id, run_id);
    }

    std::string drive(const std::string& run_id) {
        auto advanced = off_main([&] { return advance_live_run(app(), "p1", run_id); });
        return advanced ? "ok" : advanced.error();
    }

    // The page's two load reports for the document the open_page step sent the pane to.
    void report_page_loaded(const std::string& page) {
        // The document began once the pane was told to load, as the page's own start reports.
        const std::int64_t asked = std::max(number("SELECT dispatched_at FROM browser_navigation_attempts"),
                                            static_cast<std::int64_t>(browser::pane_load_asked_at("p1")));
        double started = static_cast<double>(asked) + 0.5;
        nlohmann::json report = {
            {"profileId", "p1"}, {"url", page}, {"documentId", k_document}, {"documentStartedAt", started}};
        std::string bound = call_from_pane("p1", page, "focused_navigation_context", report);
        ASSERT_TRUE(bound.starts_with("ok:{")) << bound;
        report["navigationBinding"] = nlohmann::json::parse(bound.substr(3));
        EXPECT_EQ(call_from_pane("p1", page, "focused_page_loaded", report), "ok:true");
    }

    // The run's link collection reported as the page bridge reports it with
    // `recordSourcePage`: every item and the output name the page.
    std::string report_links(const std::string& run_id, const std::vector<Link>& links) {
        nlohmann::json items = nlohmann::json::array();
        for (const Link& link : links)
            items.push_back({{"url", link.url}, {"title", link.title}, {"sourcePageUrl", k_list_page}});
        nlohmann::json output = {{"items", items}, {"sourcePageUrl", k_list_page}};
        nlohmann::json input = {{"profileId", "p1"},  {"runId", run_id},
                                {"stepRunId", run_id + "-st-links"}, {"attemptNumber", 1},
                                {"success", true},    {"outputJson", output.dump()}};
        return call_from_pane("p1", k_list_page, "complete_live_step", {{"input", input}});
    }

    // One whole run of the monitor: open the list, collect `links`, save the changes.
    // Answers the save step's receipt.
    nlohmann::json monitor_run(const std::string& run_id, int64_t started_at, const std::vector<Link>& links) {
        begin_run(run_id, "w1", started_at);
        EXPECT_EQ(drive(run_id), "ok");
        EXPECT_EQ(headless_shell().loads().back().url, k_list_page);
        report_page_loaded(k_list_page);
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id=?1", run_id + "-st-open"), "completed");
        EXPECT_EQ(text("SELECT status||' '||attempt_count FROM worker_step_runs WHERE id=?1", run_id + "-st-links"),
                  "running 1");
        EXPECT_EQ(report_links(run_id, links), "ok:null");
        EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs WHERE id=?1", run_id),
                  "completed ");
        return nlohmann::json::parse(
            text("SELECT output_json FROM worker_step_runs WHERE id=?1", run_id + "-st-save"));
    }
};

TEST_F(BrowserRunSteps, CollectedLinksKeepTheirPageSoTheMonitorSeesNewChangedAndUnchangedLinks) {
    add_worker({.id = "w1", .name = "News watch", .status = "active", .browser_profile_id = "p1"});
    add_step("st-open", "w1", 0, "open_page", nlohmann::json({{"url", k_list_page}}).dump(), true, "Open the list");
    add_step("st-links", "w1", 1, "extract_links", R"({"selector":"a.story","recordSourcePage":true})", true,
             "Collect stories");
    add_step("st-save", "w1", 2, "save_result", R"({"monitorMode":"changes"})", true, "Save changed stories");

    nlohmann::json first = monitor_run("r1", 1000, {{"https://news.example.com/a", "Lamps are back"},
                                                    {"https://news.example.com/b", "Shop opens late"}});
    EXPECT_EQ(first["monitor"], (nlohmann::json{{"mode", "changes"}, {"newLinks", 2}, {"changedTitles", 0},
                                                {"unchangedTitles", 0}}));
    EXPECT_EQ(first["saved"], 2);

    // The collected items carry the page they were read on, in this run's step run.
    nlohmann::json collected =
        nlohmann::json::parse(text("SELECT output_json FROM worker_step_runs WHERE id='r1-st-links'"));
    ASSERT_EQ(collected["itemProvenance"].size(), 2u);
    EXPECT_EQ(collected["itemProvenance"][0]["complete"], true);
    EXPECT_EQ(collected["itemProvenance"][0]["sources"],
              (nlohmann::json::array({{{"kind", "observed_page"},
                                       {"runId", "r1"},
                                       {"stepRunId", "r1-st-links"},
                                       {"url", k_list_page}}})));
    EXPECT_EQ(text("SELECT group_concat(json_extract(metadata_json,'$.itemProvenance.sources[0].url'),' ') FROM "
                   "worker_results"),
              std::string(k_list_page) + " " + k_list_page);

    nlohmann::json second = monitor_run("r2", 2000, {{"https://news.example.com/a", "Lamps are back"},
                                                     {"https://news.example.com/b", "Shop opens early"},
                                                     {"https://news.example.com/c", "New lamp range"}});
    EXPECT_EQ(second["monitor"], (nlohmann::json{{"mode", "changes"}, {"newLinks", 1}, {"changedTitles", 1},
                                                 {"unchangedTitles", 1}}));
    EXPECT_EQ(second["saved"], 2);
    EXPECT_EQ(second["alreadySaved"], 1);
    EXPECT_EQ(rows("SELECT worker_run_id||' '||source_url||' '||title AS line FROM worker_results ORDER BY "
                   "worker_run_id, source_url"),
              "r1 https://news.example.com/a Lamps are back | r1 https://news.example.com/b Shop opens late | "
              "r2 https://news.example.com/b Shop opens early | r2 https://news.example.com/c New lamp range");
}

// A completed live run records what its buyer search read showed of the listings earlier
// runs saved, inside the transaction that completes it, so a later lower price is a
// verified change of the listing the first run saved.
TEST_F(BrowserRunSteps, ACompletedRunRecordsWhatItsBuyerSearchShowedOfListingsSavedBefore) {
    const std::string search = "https://www.craigslist.org/search/area/portland?cat=sss&query=bike";
    const std::string listing = "https://www.craigslist.org/view/d/blue-bike/abcd1234";
    add_worker({.id = "w-buyer", .name = "Bike search", .status = "active", .browser_profile_id = "p1"});
    add_step("st-open", "w-buyer", 0, "open_page", nlohmann::json({{"url", search}}).dump(), true, "Open the search");
    add_step("st-read", "w-buyer", 1, "extract_links",
             nlohmann::json({{"selector", "a.listing"}, {"craigslistSearch", search}}).dump(), true, "Read listings");
    add_step("st-save", "w-buyer", 2, "save_result",
             R"({"title":"Bike","resultKind":"marketplace_match","sourceLabel":"Craigslist"})", true, "Save matches");
    auto search_run = [&](const std::string& run_id, int64_t started_at, const std::string& price) {
        begin_run(run_id, "w-buyer", started_at);
        ASSERT_EQ(drive(run_id), "ok");
        report_page_loaded(search);
        nlohmann::json item = {{"url", listing},
                               {"title", "Blue bike"},
                               {"sourcePageUrl", search},
                               {"craigslistCard", {{"price", price}, {"location", "Portland"}, {"currency", "USD"}}}};
        nlohmann::json output = {{"items", {item}}, {"sourcePageUrl", search}};
        nlohmann::json input = {{"profileId", "p1"}, {"runId", run_id}, {"stepRunId", run_id + "-st-read"},
                                {"attemptNumber", 1}, {"success", true},  {"outputJson", output.dump()}};
        EXPECT_EQ(call_from_pane("p1", search, "complete_live_step", {{"input", input}}), "ok:null");
        EXPECT_EQ(text("SELECT status FROM worker_runs WHERE id=?1", run_id), "completed");
    };
    search_run("r-buyer-1", 1000, "$120");
    EXPECT_EQ(number("SELECT COUNT(*) FROM buyer_search_checks WHERE run_id='r-buyer-1'"), 1);
    // The first later read verifies the price the listing shows; the next one sees it drop.
    search_run("r-buyer-2", 2000, "$120");
    nlohmann::json watch = nlohmann::json::parse(text("SELECT buyer_watch_json FROM worker_results"));
    EXPECT_EQ(watch["lastVerifiedPrice"]["minimum"], 120);
    EXPECT_TRUE(watch["priceChange"].is_null());
    search_run("r-buyer-3", 3000, "$95");
    watch = nlohmann::json::parse(text("SELECT buyer_watch_json FROM worker_results"));
    EXPECT_EQ(watch["priceChange"]["direction"], "down");
    EXPECT_EQ(watch["priceChange"]["to"]["minimum"], 95);
    EXPECT_EQ(number("SELECT COUNT(*) FROM buyer_price_changes WHERE run_id='r-buyer-3'"), 1);
}

TEST_F(BrowserRunSteps, AScreenshotRecordNamesTheWorkerRunAndStepRunThatTookIt) {
    add_worker({.id = "w2", .name = "Shop pictures", .status = "active", .browser_profile_id = "p1"});
    add_step("st-shot", "w2", 0, "capture_screenshot", "{}", true, "Picture the list");
    MUST(headless_shell().simulate_navigation(ipc::focused_site_label("p1"), k_list_page));
    std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x02\x80\0\0\x01\xe0", 24);
    png.resize(160, '\0');
    headless_shell().set_capture(png);
    headless_shell().set_script_answerer([](std::string_view, std::string_view) -> Result<std::string> {
        return nlohmann::json({{"documentId", "d-1"},
                               {"url", k_list_page},
                               {"timeOrigin", 1734000000000.25},
                               {"readyState", "complete"}})
            .dump();
    });

    begin_run("r-shot", "w2", 3000);
    ASSERT_EQ(drive("r-shot"), "ok");
    // The capture's drive on the blocking pool ends where it sends the finished run's state.
    auto finished_states = [&] {
        size_t count = 0;
        for (const auto& state : events("focused-run-state"))
            count += state["runId"] == "r-shot" && state["status"] == "completed" ? 1 : 0;
        return count;
    };
    ASSERT_TRUE(pump_until([&] { return finished_states() >= 1; }))
        << text("SELECT status||' '||COALESCE(error_message,'') FROM worker_step_runs WHERE id='r-shot-st-shot'");

    const std::string stored = text("SELECT output_json FROM worker_step_runs WHERE id='r-shot-st-shot'");
    nlohmann::json metadata = nlohmann::json::parse(stored);
    EXPECT_EQ(metadata["workerId"], "w2");
    EXPECT_EQ(metadata["runId"], "r-shot");
    EXPECT_EQ(metadata["stepRunId"], "r-shot-st-shot");
    EXPECT_EQ(metadata["sourceUrl"], k_list_page);
    EXPECT_EQ(metadata["width"], 640);
    EXPECT_EQ(stored, metadata.dump()) << "written compactly, keys in byte order";
    EXPECT_EQ(text("SELECT screenshot_metadata_json FROM worker_step_runs WHERE id='r-shot-st-shot'"), stored);
    EXPECT_EQ(text("SELECT screenshot_metadata_json FROM worker_runs WHERE id='r-shot'"), stored);
}

// Settings that the run stored but that no longer read as JSON never stand for the step's
// defaults: neither the pane nor the engine carries the step out, and the run fails naming it.
TEST_F(BrowserRunSteps, AStepWhoseStoredSettingsDoNotReadFailsTheRunInsteadOfRunningOnDefaults) {
    struct Case {
        const char* name;
        const char* type;
        const char* label;
    } cases[] = {
        {"a step the website pane carries out", "extract_links", "Collect stories"},
        {"a step the engine carries out itself", "limit_items", "Keep the first"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string worker = "w-unreadable-" + std::to_string(++n);
        const std::string run = "r-unreadable-" + std::to_string(n);
        add_worker({.id = worker, .name = "Unreadable", .status = "active", .browser_profile_id = "p1"});
        add_step(worker + "-st", worker, 0, c.type, R"({"selector":"a.story","maximum":3})", true, c.label);
        begin_run(run, worker, 5000 + n);
        sql("UPDATE worker_step_runs SET config_json_snapshot='{\"selector\":' WHERE worker_run_id=?1", run);
        const size_t scripts_before = headless_shell().scripts().size();

        drive(run);

        const std::string sentence = std::string(c.label) + " could not start: The saved action settings are unreadable.";
        EXPECT_EQ(text("SELECT status||' '||COALESCE(error_message,'') FROM worker_step_runs WHERE worker_run_id=?1",
                       run),
                  "failed " + sentence);
        EXPECT_EQ(text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs WHERE id=?1", run),
                  "failed " + sentence);
        EXPECT_EQ(number("SELECT COUNT(*) FROM worker_step_runs WHERE worker_run_id=?1 AND output_json IS NOT NULL",
                         run),
                  0);
        for (size_t i = scripts_before; i < headless_shell().scripts().size(); ++i)
            EXPECT_EQ(headless_shell().scripts()[i].script.find("__tovikExecuteStep"), std::string::npos)
                << "the pane was asked to run the step";
    }
}

}  // namespace
}  // namespace tovik::runs
