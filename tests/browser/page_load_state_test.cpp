// What the pane's last load left: the sentence a failed load or an error page gets, and
// the load under way that the next step waits for.

#include <chrono>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "browser/pane/page_load_state.h"
#include "platform/clock.h"

namespace tovik::browser {
namespace {

using platform::shell::LoadFailureCause;
using platform::shell::PageLoadFailure;
using platform::shell::PageProcessEnd;

TEST(PageLoadFailureSentence, NamesTheAddressAndWhatHappened) {
    // Jan 1, 2027, 12:00 UTC: the moment the sentences are told at.
    constexpr std::int64_t k_new_year_noon_utc = 1'798'804'800'000;
    const support::TimeZone berlin = MUST(support::find_time_zone("Europe/Berlin"));
    // A realm of ten thousand characters with controls, a direction override and markup.
    const std::string long_realm = "Staff\x01\x1b\xE2\x80\xAE<b>" + std::string(10000, 'r');
    struct Case {
        const char* name;
        PageLoadFailure failure;
        std::string sentence;
    } cases[] = {
        {"refused", {"http://127.0.0.1:18799/shop", LoadFailureCause::connection_refused, 0, "", ""},
         "Tovik could not open 127.0.0.1:18799/shop: the website refused the connection."},
        {"unknown name", {"https://lamps.invalid/", LoadFailureCause::host_not_found, 0, "", ""},
         "Tovik could not open lamps.invalid: no website answers to this name."},
        {"certificate", {"https://shop.example.com/a?b=1", LoadFailureCause::certificate_refused, 0, "", ""},
         "Tovik could not open shop.example.com/a?b=1: the website's security certificate was not accepted."},
        {"redirects", {"http://shop.example.com/loop", LoadFailureCause::too_many_redirects, 0, "", ""},
         "Tovik could not open shop.example.com/loop: the website sent the browser round in a loop of redirects."},
        {"cut off", {"http://shop.example.com:8080/", LoadFailureCause::cut_off, 0, "", ""},
         "Tovik could not open shop.example.com:8080: the connection ended before the page arrived."},
        {"unreachable", {"http://192.0.2.1/", LoadFailureCause::unreachable, 0, "", ""},
         "Tovik could not open 192.0.2.1: the website could not be reached."},
        {"engine's own text", {"http://shop.example.com/", LoadFailureCause::other, 0, "", "Unknown failure"},
         "Tovik could not open shop.example.com: Unknown failure."},
        {"no text at all", {"http://shop.example.com/", LoadFailureCause::other, 0, "", ""},
         "Tovik could not open shop.example.com: the page did not load."},
        {"not found", {"http://shop.example.com/x", LoadFailureCause::http_error, 404, "Not Found", ""},
         "The page answered 404 Not Found."},
        {"server error", {"http://shop.example.com/x", LoadFailureCause::http_error, 503, "Service Unavailable", ""},
         "The page answered 503 Service Unavailable."},
        {"status without registered words", {"http://shop.example.com/x", LoadFailureCause::http_error, 599, "", ""},
         "The page answered 599, a server error."},
        {"request error without registered words", {"http://shop.example.com/x", LoadFailureCause::http_error, 499, "", ""},
         "The page answered 499, an error of the request."},
        {"a wait in seconds", {"http://shop.example.com/x", LoadFailureCause::http_error, 429, "Too Many Requests", "",
                               "120"},
         "The page answered 429 Too Many Requests; it asks to be tried again in 120 seconds."},
        {"a wait until a date", {"http://shop.example.com/x", LoadFailureCause::http_error, 503, "Service Unavailable",
                                 "", " Fri, 01 Jan 2027 22:00:00 GMT"},
         "The page answered 503 Service Unavailable; it asks to be tried again after Jan 1, 11:00 PM."},
        {"a wait until a date in the morning", {"http://shop.example.com/x", LoadFailureCause::http_error, 503,
                                                "Service Unavailable", "", "Sat, 02 Jan 2027 08:05:00 GMT"},
         "The page answered 503 Service Unavailable; it asks to be tried again after Jan 2, 9:05 AM."},
        {"a wait of an hour is told by when it ends", {"http://shop.example.com/x", LoadFailureCause::http_error, 429,
                                                        "Too Many Requests", "", "3600"},
         "The page answered 429 Too Many Requests; it asks to be tried again after Jan 1, 2:00 PM."},
        {"a date of another year says its year", {"http://shop.example.com/x", LoadFailureCause::http_error, 503,
                                                  "Service Unavailable", "", "Sat, 01 Jan 2028 09:00:00 GMT"},
         "The page answered 503 Service Unavailable; it asks to be tried again after Jan 1, 2028, 10:00 AM."},
        {"the last date of the calendar", {"http://shop.example.com/x", LoadFailureCause::http_error, 503,
                                           "Service Unavailable", "", "Fri, 31 Dec 9999 21:59:00 GMT"},
         "The page answered 503 Service Unavailable; it asks to be tried again after Dec 31, 9999, 10:59 PM."},
        {"a wait past every date", {"http://shop.example.com/x", LoadFailureCause::http_error, 503,
                                    "Service Unavailable", "", "1000000000000"},
         "The page answered 503 Service Unavailable; it asks not to be tried again before the year 10000."},
        {"a wait of more digits than any clock", {"http://shop.example.com/x", LoadFailureCause::http_error, 503,
                                                  "Service Unavailable", "", "0000" + std::string(40, '9')},
         "The page answered 503 Service Unavailable; it asks not to be tried again before the year 10000."},
        {"leading zeros", {"http://shop.example.com/x", LoadFailureCause::http_error, 429, "Too Many Requests", "",
                           "0001"},
         "The page answered 429 Too Many Requests; it asks to be tried again in 1 second."},
        {"a wait that is neither a number nor a date is left out",
         {"http://shop.example.com/x", LoadFailureCause::http_error, 503, "Service Unavailable", "", "soon\x01please"},
         "The page answered 503 Service Unavailable."},
        {"a realm is cleaned and cut",
         {"http://shop.example.com/x", LoadFailureCause::sign_in_challenge, 401, "Unauthorized", "", "",
          {"Basic", long_realm}},
         "The page answered 401 Unauthorized and asks for a user name and password (Basic sign-in for \"Staff <b>" +
             std::string(110, 'r') + "\xE2\x80\xA6\"); Tovik enters no password in a task's browser."},
        {"a file name and type are cleaned",
         {"http://shop.example.com/f", LoadFailureCause::file_download, 0, "", "", "", {},
          {"application/\x07zip", "invoice\xE2\x80\xAE" "fdp.exe"}},
         "Tovik could not open shop.example.com/f: the address answers with a file (invoicefdp.exe, application/ "
         "zip), not a page, and a task's browser downloads nothing."},
        {"an unknown name is shown in Unicode", {"https://xn--bcher-kva.invalid/shop", LoadFailureCause::host_not_found},
         "Tovik could not open b\xC3\xBC" "cher.invalid/shop: no website answers to this name."},
        {"a page whose process crashed",
         {.url = "http://shop.example.com/cart", .cause = LoadFailureCause::page_process_ended},
         "The browser process of the page shop.example.com/cart ended unexpectedly while it was open; what the run "
         "had done until then is kept in its record. Retry to open the page again."},
        {"a page that took too much memory",
         {.url = "http://shop.example.com/cart", .cause = LoadFailureCause::page_process_ended,
          .process_end = PageProcessEnd::out_of_memory},
         "The browser process of the page shop.example.com/cart ended because the page used more memory than the "
         "browser allows; what the run had done until then is kept in its record. Retry to open the page again."},
        {"a page that stopped answering, before anything committed",
         {.cause = LoadFailureCause::page_process_ended, .process_end = PageProcessEnd::ended_by_tovik},
         "Tovik ended the browser process of the page, which had stopped answering; what the run had done until "
         "then is kept in its record. Retry to open the page again."},
        {"an answer with no page", {"http://shop.example.com/empty", LoadFailureCause::no_page, 204, "No Content"},
         "Tovik could not open shop.example.com/empty: the website answered 204 No Content, which holds no page."},
        {"a page that does not unpack",
         {.url = "http://shop.example.com/packed", .cause = LoadFailureCause::undecodable_page, .content_coding = "gzip"},
         "Tovik could not open shop.example.com/packed: the website sent the page compressed (gzip) in a form that "
         "does not unpack, so there is no page to read."},
        {"a sign-in challenge", {"http://shop.example.com/x", LoadFailureCause::sign_in_challenge, 401, "Unauthorized",
                                 "", "", {"Digest", "Staff"}},
         "The page answered 401 Unauthorized and asks for a user name and password (Digest sign-in for \"Staff\"); "
         "Tovik enters no password in a task's browser."},
        {"a challenge of no known scheme", {"http://shop.example.com/x", LoadFailureCause::sign_in_challenge, 401,
                                            "Unauthorized", "", "", {"", ""}},
         "The page answered 401 Unauthorized and asks for a user name and password; Tovik enters no password in a "
         "task's browser."},
        {"a file", {"http://shop.example.com/files/report", LoadFailureCause::file_download, 0, "", "", "", {},
                    {"application/pdf", "report.pdf"}},
         "Tovik could not open shop.example.com/files/report: the address answers with a file (report.pdf, "
         "application/pdf), not a page, and a task's browser downloads nothing."},
        {"not public", {"http://10.0.0.5/", LoadFailureCause::blocked_by_policy, 403, "Forbidden", ""},
         "This task may only reach public websites from this browser."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(page_load_failure_sentence(c.failure, berlin, k_new_year_noon_utc), c.sentence);
    }
}

class PageLoadStateTest : public ::testing::Test {
protected:
    static constexpr const char* profile = "profile_loads";
    void SetUp() override { forget_page_loads(profile); }
    void TearDown() override { forget_page_loads(profile); }

    // Tells the pane's observers `events` in order: "start", "finish", "commit" (of an
    // address, after a space), "ask <address>" and "request <address>".
    static void play(const std::vector<std::string>& events) {
        for (const std::string& event : events) {
            if (event == "start")
                note_page_load_started(profile);
            else if (event == "finish")
                note_page_load_finished(profile);
            else if (event == "commit" || event.starts_with("commit "))
                note_page_load_committed(profile, event == "commit" ? "" : event.substr(7));
            else if (event.starts_with("ask "))
                note_navigation_asked(profile, event.substr(4));
            else
                note_page_request(profile, event.substr(8));
        }
    }
};

TEST_F(PageLoadStateTest, AFailureLastsUntilTheNextLoadStarts) {
    const PageLoadFailure refused{"http://127.0.0.1:1/", LoadFailureCause::connection_refused, 0, "", ""};
    EXPECT_FALSE(failed_page_load(profile));

    note_page_load_started(profile);
    EXPECT_TRUE(page_load_under_way(profile));
    FailedPageLoad failed = note_page_load_failed(profile, refused);
    EXPECT_EQ(failed.sentence, "Tovik could not open 127.0.0.1:1: the website refused the connection.");
    EXPECT_GT(failed.started_at, 0);
    EXPECT_FALSE(page_load_under_way(profile));
    // The engine's word that the failed load finished keeps the failure.
    note_page_load_finished(profile);
    ASSERT_TRUE(failed_page_load(profile));
    EXPECT_EQ(failed_page_load(profile)->sentence, failed.sentence);
    EXPECT_EQ(wait_for_page_load(profile, std::chrono::milliseconds(0))->sentence, failed.sentence);

    note_page_load_started(profile);
    EXPECT_FALSE(failed_page_load(profile));
    note_page_load_finished(profile);
    EXPECT_FALSE(wait_for_page_load(profile, std::chrono::milliseconds(0)));
}

// How far the load the pane was told to make came, as an open's time limit tells it: what the
// page sent or loaded before the load was asked counts for nothing.
TEST_F(PageLoadStateTest, AnAskedLoadIsRequestedArrivesAndLoadsInTurn) {
    struct Case {
        const char* name;
        std::vector<std::string> before;  // what the pane was told before the load was asked
        std::vector<std::string> after;
        AskedLoadProgress progress;
    } const cases[] = {
        {"nothing since", {"start", "request http://a.test/", "commit http://a.test/", "finish"}, {},
         AskedLoadProgress::never_requested},
        {"the page before asked for other things", {}, {"request http://a.test/poll", "request http://b.test/"},
         AskedLoadProgress::never_requested},
        {"its request went, its fragment aside", {}, {"start", "request http://b.test/shop"},
         AskedLoadProgress::requested},
        {"its document came", {}, {"start", "request http://b.test/shop", "commit http://b.test/shop"},
         AskedLoadProgress::arrived},
        {"and loaded", {}, {"start", "request http://b.test/shop", "commit http://b.test/shop", "finish"},
         AskedLoadProgress::loaded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_page_loads(profile);
        play(c.before);
        const std::int64_t asked_from = platform::system_time_ms();
        note_pane_load_asked(profile, "http://b.test/shop#part");
        EXPECT_GE(pane_load_asked_at(profile), asked_from);
        EXPECT_LE(pane_load_asked_at(profile), platform::system_time_ms());
        play(c.after);
        EXPECT_EQ(asked_load_progress(profile), c.progress);
    }
    EXPECT_EQ(pane_load_asked_at("profile_never_asked"), 0);
}

// A page that kept sending the pane on is held, told as a failed load, until a load is asked
// of the pane.
TEST_F(PageLoadStateTest, APageThatKeptSendingThePaneOnIsHeldUntilALoadIsAsked) {
    EXPECT_FALSE(page_moves_held(profile));
    const FailedPageLoad failed = note_page_kept_moving(profile, "https://shop.example.com/b");
    EXPECT_EQ(failed.sentence, "Tovik could not open shop.example.com/b: the page sent the browser on by itself more "
                               "than 5 times before it loaded.");
    EXPECT_EQ(failed_page_load(profile)->sentence, failed.sentence);
    EXPECT_TRUE(page_moves_held(profile));
    release_page_moves(profile);
    EXPECT_FALSE(page_moves_held(profile));
}

// What a page action is told of an answer that left its page, and of a window its page asked
// for; any other failure leaves the page nothing to say.
TEST(PageLoadWords, AnAnswerThatLeavesThePageAndARefusedWindowAreNamed) {
    EXPECT_EQ(page_stayed_sentence({"http://shop.example.com/a", LoadFailureCause::no_page, 204, "No Content", ""}),
              "The website answered 204 No Content, so the page stayed where it was.");
    EXPECT_EQ(page_stayed_sentence({"http://shop.example.com/a", LoadFailureCause::no_page, 205, "Reset Content", ""}),
              "The website answered 205 Reset Content, so the page stayed where it was.");
    EXPECT_EQ(page_stayed_sentence({"http://shop.example.com/a", LoadFailureCause::no_page, 304, "Not Modified", ""}), "");
    EXPECT_EQ(page_stayed_sentence({"http://shop.example.com/a", LoadFailureCause::http_error, 204, "No Content", ""}),
              "");
    EXPECT_EQ(refused_window_sentence("https://shop.example.com/pay?x=1"),
              "The page asked to open shop.example.com/pay?x=1 in a new window, which Tovik refused: a task follows "
              "its own page only.");
}

TEST_F(PageLoadStateTest, APageThatLeftWaitsForTheLoadItStartedUnlessThatLoadBeganAlready) {
    struct Case {
        const char* name;
        double left_from_now;  // when the page left, from just after the pane's last load began
        bool waits;
    } cases[] = {
        {"left after the last load began", 60000, true},
        {"the load it started began after it left", -60000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        note_page_load_started(profile);
        note_page_load_finished(profile);
        note_page_leaving(profile, static_cast<double>(platform::system_time_ms()) + c.left_from_now);
        EXPECT_EQ(page_load_under_way(profile), c.waits);
        // The load that follows ends the wait, and a failure of it is what the next step meets.
        note_page_load_failed(profile, {"http://shop.example.com/thanks", LoadFailureCause::http_error, 500,
                                        "Internal Server Error", ""});
        EXPECT_FALSE(page_load_under_way(profile));
        EXPECT_EQ(wait_for_page_load(profile, std::chrono::hours(1))->sentence,
                  "The page answered 500 Internal Server Error.");
    }
}

// The program's end ends a wait for a load that will never be told: nothing waits out its
// limit behind a closed window.
TEST_F(PageLoadStateTest, AWaitForALoadEndsWhenTheProgramEnds) {
    note_page_load_started(profile);
    ASSERT_TRUE(page_load_under_way(profile));
    struct Case {
        const char* name;
        bool ended_before;  // the end was asked for before the wait began, or during it
    } cases[] = {{"ended before the wait", true}, {"ended during the wait", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::stop_source ending;
        if (c.ended_before)
            ending.request_stop();
        std::promise<void> waiting;
        std::thread next_step([&] {
            waiting.set_value();
            EXPECT_FALSE(wait_for_page_load(profile, std::chrono::hours(1), ending.get_token()).has_value());
        });
        waiting.get_future().wait();
        ending.request_stop();
        next_step.join();
        EXPECT_TRUE(page_load_under_way(profile));
    }
}

// Which page actions a request of the pane's page belongs to: the one under way; else, sent
// by the page itself, every one on the page recorded as sending nothing, each once, however
// late, until the run leaves its page (another document replaces the page, the run opens a
// page itself). A navigation that sends a form counts as a request, and the action under way
// then sent a form.
TEST_F(PageLoadStateTest, ARequestCountsForTheActionUnderWayAndEveryQuietOneBeforeIt) {
    struct Case {
        const char* name;
        std::vector<const char*> events;  // "hand", "request", "form", "quiet", "end", "commit", "leave", "load"
        bool sent_before_quiet;           // what watch_quiet_page_action answers
        const char* late;                 // the quiet actions the last request answers, "" for none
        bool sent_form = false;           // what page_action_sent_form answers at the end
    } const cases[] = {
        {"a request while the action is under way", {"hand", "request", "quiet"}, true, ""},
        {"nothing, then a request a moment later", {"hand", "quiet", "request"}, false, "sr-1"},
        {"a second request after the first one answered", {"hand", "quiet", "request", "request"}, false, ""},
        {"a request while the next action is under way", {"hand", "quiet", "hand", "request"}, false, ""},
        {"the next action's request, then one the page sent by itself",
         {"hand", "quiet", "hand", "request", "quiet", "request"}, true, "sr-1"},
        {"the next action sent a form", {"hand", "quiet", "hand", "form"}, false, "", true},
        {"the next action sent a form, then its page's load began", {"hand", "quiet", "hand", "form", "end", "load",
                                                                     "request"}, false, "", false},
        {"the next action sent the page elsewhere", {"hand", "quiet", "hand", "ask", "end", "request"}, false, ""},
        {"two quiet actions, then a request", {"hand", "quiet", "hand", "quiet", "request"}, false, "sr-1 sr-2"},
        {"a form sent while the action is under way", {"hand", "form"}, false, "", true},
        {"a form sent after a quiet action", {"hand", "quiet", "form"}, false, "sr-1"},
        {"an action whose count ended without a watch", {"hand", "end", "request"}, false, ""},
        {"a request with no action handed", {"request"}, false, ""},
        {"a load the page itself began, a while later", {"hand", "quiet", "load", "request"}, false, "sr-1"},
        {"another document replaced the page first", {"hand", "quiet", "load", "commit", "request"}, false, ""},
        {"the run opened another page first", {"hand", "quiet", "leave", "request"}, false, ""},
        {"an action under way when the run opened another page", {"hand", "leave", "request", "quiet"}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_page_loads(profile);
        bool sent = false;
        int quiet = 0;
        std::vector<QuietPageAction> late;
        for (const std::string event : c.events) {
            if (event == "hand")
                note_page_action_under_way(profile);
            else if (event == "quiet")
                sent = watch_quiet_page_action(profile, {"sr-" + std::to_string(++quiet), 1});
            else if (event == "ask")
                note_navigation_asked(profile, "http://shop.example.com/thanks");
            else if (event == "form")
                late = note_page_form_sent(profile);
            else if (event == "end")
                end_page_action(profile);
            else if (event == "commit")
                note_page_load_committed(profile, "http://shop.example.com/thanks");
            else if (event == "leave")
                note_run_leaves_page(profile);
            else if (event == "load")
                note_page_load_started(profile);
            else
                late = note_page_request(profile, "http://shop.example.com/check");
        }
        EXPECT_EQ(sent, c.sent_before_quiet);
        std::string answered;
        for (const QuietPageAction& action : late)
            answered += (answered.empty() ? "" : " ") + action.step_run_id;
        EXPECT_EQ(answered, c.late);
        EXPECT_EQ(page_action_sent_form(profile), c.sent_form);
    }
}

// A move of the page that the engine was asked for holds the load report of the document the
// pane holds until its load begins; the engine does not say whether the page or a frame asked,
// and a frame's shows as a request for the address asked, a move within the page as its own
// address.
TEST_F(PageLoadStateTest, AMoveTheEngineWasAskedForHoldsTheDocumentUntilItsLoadBeginsUnlessAFrameAsked) {
    const std::string page = "http://shop.example.com/list";
    const std::string other = "http://other.example.org/moved";
    const std::string frame = "http://ads.example.net/frame";
    struct Case {
        const char* name;
        std::vector<std::string> events;  // "commit", "start", "ask <address>", "request <address>"
        std::string document;             // the address the reporting document shows
        bool held;
    } const cases[] = {
        {"the page asked to go to another website", {"commit", "ask " + other}, page, true},
        {"the load of the move began", {"commit", "ask " + other, "start"}, page, false},
        {"the move's load began and the new document replaced this one", {"commit", "ask " + other, "start", "commit"},
         other, false},
        {"a frame's document was asked for", {"commit", "ask " + frame, "request " + frame}, page, false},
        {"a frame's document beside the page's own move", {"commit", "ask " + frame, "ask " + other, "request " + frame},
         page, true},
        {"a move within the page", {"commit", "ask " + page + "#reviews"}, page + "#reviews", false},
        {"the load the document came by", {"ask " + page, "commit"}, page, false},
        {"a frame's blank document", {"commit", "ask about:blank"}, page, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_page_loads(profile);
        note_page_load_started(profile);
        play(c.events);
        EXPECT_EQ(navigation_asked_under_way(profile, c.document), c.held);
    }
}

// The next step on the page waits while the engine was asked to move the page and has not
// begun that load: a form a click's timer sent is asked of the engine before it begins
// to load, and on a busy machine the click can end in between.
TEST_F(PageLoadStateTest, TheNextStepWaitsForAMoveTheEngineWasAskedForUntilItsLoadEnds) {
    const std::string page = "http://shop.example.com/list";
    const std::string sent = "http://shop.example.com/ordered";
    struct Case {
        const char* name;
        std::vector<std::string> events;  // after the page's load: "ask <address>", "request <address>", "start",
                                          // "commit <address>", "finish"
        bool waits;
    } const cases[] = {
        {"nothing asked", {}, false},
        {"a form was sent", {"ask " + sent}, true},
        {"its load began", {"ask " + sent, "start"}, true},
        {"its page replaced this one", {"ask " + sent, "start", "commit " + sent}, true},
        {"its load ended", {"ask " + sent, "start", "commit " + sent, "finish"}, false},
        {"a frame's document", {"ask http://ads.example.net/frame", "request http://ads.example.net/frame"}, false},
        {"a move within the page", {"ask " + page + "#reviews"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget_page_loads(profile);
        play({"start", "commit " + page, "finish"});
        play(c.events);
        EXPECT_EQ(page_load_or_asked_move_under_way(profile), c.waits);
    }

    // A wait under way goes on through the move's start and ends with its load.
    forget_page_loads(profile);
    note_page_load_started(profile);
    note_page_load_committed(profile, page);
    note_page_load_finished(profile);
    note_navigation_asked(profile, sent);
    std::promise<std::optional<FailedPageLoad>> waited;
    std::thread next_step([&] { waited.set_value(wait_for_page_load(profile, std::chrono::seconds(30))); });
    std::future<std::optional<FailedPageLoad>> answer = waited.get_future();
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    note_page_load_started(profile);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    note_page_load_committed(profile, sent);
    note_page_load_finished(profile);
    EXPECT_FALSE(answer.get().has_value());
    next_step.join();
}

}  // namespace
}  // namespace tovik::browser
