// The one rule for the page actions of a run taken up after the process whose pane held its
// page has ended: what each action's durable record means, the sentences a person reads,
// and the same outcome on every path that repairs or resumes such a run.

#include "runs/recovery/gone_page_repair.h"

#include <algorithm>
#include <future>
#include <string>
#include <vector>

#include "ipc/window_labels.h"
#include "platform/ended_process_mark.h"
#include "run_records/page_action_records.h"
#include "runs/control/focused_run_state.h"
#include "runs/recovery/failed_run_retry_transaction.h"
#include "runs/browser/worker_browser.h"
#include "runs/recovery/interrupted_run_recovery.h"
#include "runs/scheduler/waiting_run_resume.h"
#include "scheduler_test_support.h"
#include "store/carriers/run_carriers.h"

namespace tovik::runs {
namespace {

using run_records::PageActionRecord;
using run_records::PageActionState;
using run_records::WebsiteReach;

// The sentences a person reads are spelled out here in full, so a change of wording in the rule
// has to be repeated in this file. This opening goes with a run that a retry can take further.
constexpr std::string_view k_reloaded =
    "Tovik closed after this run had typed or clicked on the page, and that page closed with it: the page the run "
    "opens again holds none of those changes, so nothing more was sent to the website.";
// The opening of a run that does not go on past what it kept: it promises no page opened again.
constexpr std::string_view k_closed =
    "Tovik closed after this run had typed or clicked on the page, and that page closed with it, so nothing more "
    "was sent to the website.";
// Closes the sentence when the run may go on and there is no action to make again.
constexpr std::string_view k_go_on = "Retry to go on from the step where the run stopped.";
// For an action whose record says it reached nothing outside the page.
constexpr std::string_view k_lost = "Tovik closed after this step, and the page it typed or clicked on closed with it.";
// For an action that reached the website, and also for one with no answer, since a click handed
// over may have gone through.
constexpr std::string_view k_reached_lost =
    "Tovik closed after this step had reached the website, and the page it typed or clicked on closed with it.";
// The same text serves three times: at the end of the run's sentence, as retryRefusal in the state
// shown, and as the error of a refused retry.
constexpr std::string_view k_form_stop =
    "The page the website answered can only be opened again by sending the form again, so the run does not go on "
    "past \u201cSend\u201d: run the task again to start it from its first step.";
// For a step cut off while its click was still unanswered. It takes the place of the sentence
// about the lost page, even though that page is gone too.
constexpr std::string_view k_in_progress =
    "Tovik closed while this website action was in progress. Its website outcome may be uncertain. Review the page "
    "before trying this step again.";

const std::string k_gone = "gone-carrier";
const std::string k_alive = "live-carrier";
// Stands in for the store's check of processes, so the rule can be tested without a database. An
// action without a carrier is not gone, because an empty optional does not equal k_gone.
bool gone(const std::optional<std::string>& carrier) { return carrier == k_gone; }

PageActionRecord action(std::string step_type, PageActionState state, std::optional<WebsiteReach> reach,
                        const std::string& carrier, std::string label = "Send") {
    PageActionRecord record;
    // Has to come before label is moved from below. The id is derived from the label, so an action
    // labelled "Name" is step run sr-Name, the id the tables below use.
    record.step_run_id = "sr-" + label;
    record.attempt_number = 1;
    record.step_type = std::move(step_type);
    record.label = std::move(label);
    record.page_url = "http://127.0.0.1:1/form";
    record.carrier = carrier;
    record.state = state;
    record.reach = reach;
    return record;
}

// The record of a click that followed a link, with the page it led to.
PageActionRecord followed(const std::string& carrier, std::string label, std::string to) {
    // The reach address with a reached_url is what allows the page to be opened again; action()
    // alone leaves reached_url unset, and the tables below use that for a click whose page had not
    // come.
    PageActionRecord record = action("click", PageActionState::made, WebsiteReach::address, carrier, std::move(label));
    record.reached_url = std::move(to);
    return record;
}

// Each kind of action by each state of its record, on a page whose process ended or lives:
// whether the page's loss takes it, the sentence its step then gets, and what its next
// approval says.
TEST(PageActionRule, EachActionIsJudgedByItsRecordAndThePageItWasMadeOn) {
    // The page's loss takes an action when it was made or may have been made and its page is gone;
    // one the page refused left nothing to lose. The notice depends on the reach instead: a person
    // is warned before repeating what reached the website or may have.
    struct Row {
        const char* name;
        const char* step_type;
        PageActionState state;
        std::optional<WebsiteReach> reach;
        // A reference to k_gone or k_alive, both of which outlive the table.
        const std::string& carrier;
        bool lost;
        std::string_view sentence;  // the lost step's, empty when not lost
        std::string notice;         // the next approval's, empty when none
    };
    const std::string click_made = "This click was already made once, before Tovik closed; approving makes it again.";
    const std::string click_maybe =
        "This click may already have been made once, before Tovik closed; approving makes it again.";
    const std::string typed_made =
        "This text entry was already made once, before Tovik closed; approving makes it again.";
    const std::string typed_maybe =
        "This text entry may already have been made once, before Tovik closed; approving makes it again.";
    // For a click on a gone page: made with reach nothing gives k_lost and no notice, made with a
    // request gives k_reached_lost and "already made", no answer gives k_reached_lost and "may
    // already". On a standing page nothing is lost but the notice remains, without the words about
    // closing.
    const Row rows[] = {
        {"a click handed with no word back", "click", PageActionState::about_to_be_made, std::nullopt, k_gone, true,
         k_reached_lost, click_maybe},
        {"a click that changed only the page", "click", PageActionState::made, WebsiteReach::nothing, k_gone, true,
         k_lost, ""},
        {"a click that sent a request", "click", PageActionState::made, WebsiteReach::request, k_gone, true,
         k_reached_lost, click_made},
        {"a click that began a navigation", "click", PageActionState::made, WebsiteReach::navigation, k_gone, true,
         k_reached_lost, click_made},
        {"a click the page refused", "click", PageActionState::not_made, std::nullopt, k_gone, false, "", ""},
        {"a click on a page that still stands", "click", PageActionState::made, WebsiteReach::navigation, k_alive,
         false, "", "This click was already made once; approving makes it again."},
        {"a click on a page that still stands, never answered", "click", PageActionState::about_to_be_made,
         std::nullopt, k_alive, false, "", "This click may already have been made once; approving makes it again."},
        {"typing handed with no word back", "enter_text", PageActionState::about_to_be_made, std::nullopt, k_gone,
         true, k_reached_lost, typed_maybe},
        {"typing that changed only the page", "enter_text", PageActionState::made, WebsiteReach::nothing, k_gone,
         true, k_lost, ""},
        {"typing that sent a request", "enter_text", PageActionState::made, WebsiteReach::request, k_gone, true,
         k_reached_lost, typed_made},
        {"typing the page refused", "enter_text", PageActionState::not_made, std::nullopt, k_gone, false, "", ""},
        {"typing on a page that still stands", "enter_text", PageActionState::made, WebsiteReach::nothing, k_alive,
         false, "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The opening is on the same page and its record was not settled, yet it is no action to
        // lose: the verdict below has one entry, not two.
        const std::vector<PageActionRecord> on_page = {
            action("open_page", PageActionState::about_to_be_made, std::nullopt, row.carrier, "Open"),
            action(row.step_type, row.state, row.reach, row.carrier)};
        const PageActionVerdict verdict = judge_page_actions(on_page, gone);
        // An ASSERT, since front() on an empty list would be undefined.
        ASSERT_EQ(verdict.lost.size(), row.lost ? 1u : 0u);
        if (row.lost) {
            EXPECT_EQ(lost_action_sentence(verdict.lost.front()), row.sentence);
            EXPECT_EQ(verdict.reload_address, "http://127.0.0.1:1/form");
        } else {
            EXPECT_EQ(verdict.reload_address, std::nullopt);
        }
        // The span starts at the second record and is one long, so the notice is judged from the
        // click or typing and not from the opening.
        EXPECT_EQ(remade_action_notice(row.step_type, {&on_page[1], 1}, gone).value_or(""), row.notice);
    }
}

// The run's sentence says what had reached the website, by the actions' labels, whether it is
// kept as done, and what a retry makes again: never a second send unless it says the first.
TEST(PageActionRule, TheRunsSentenceNamesWhatReachedTheWebsiteAndWhatARetryMakesAgain) {
    // current decides what counts as done: an earlier click that reached the website is kept,
    // while a click at the step the run stopped at was not stored as completed and is made again
    // where the run can go on.
    struct Row {
        const char* name;
        std::vector<PageActionRecord> lost;
        std::string current;  // the step run the run stopped at
        std::vector<std::string> remade;
        std::string sentence;
    };
    const std::string head(k_reloaded);
    const std::string stopped(k_closed);
    // For a click that led to a page which an address alone may not bring back: no reached_url is
    // known, the run was still at the click, or the record does not say whether a form was sent.
    const std::string not_reopened =
        "The page \u201cSend\u201d led to cannot be opened again as the run stood on it, so the run does not go on "
        "past \u201cSend\u201d: run the task again to start it from its first step.";
    // Two rules meet in this table. Typing is made again unless a later click carried the page on:
    // with Name typed and Send followed as a link the list is empty, but typing Reply after Send
    // gives sr-Reply. And a form sent ends the run's progress, so then nothing is made again, not
    // even an unanswered Confirm.
    const Row rows[] = {
        {"typing only, stopped at the click",
         {action("enter_text", PageActionState::made, WebsiteReach::nothing, k_gone, "Name"),
          action("enter_text", PageActionState::made, WebsiteReach::nothing, k_gone, "Message")},
         "sr-Send",
         {"sr-Name", "sr-Message"},
         head + " Retry to make \u201cName\u201d and \u201cMessage\u201d again, approving each one."},
        {"typing, then a click that followed a link, stopped at a later step",
         {action("enter_text", PageActionState::made, WebsiteReach::nothing, k_gone, "Name"),
          followed(k_gone, "Send", "http://127.0.0.1:1/next")},
         "sr-Wait",
         {},
         head + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. " +
             std::string(k_go_on)},
        {"typing, then a click that sent the form, stopped at a later step",
         {action("enter_text", PageActionState::made, WebsiteReach::nothing, k_gone, "Name"),
          action("click", PageActionState::made, WebsiteReach::form, k_gone, "Send")},
         "sr-Wait",
         {},
         stopped + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. " +
             std::string(k_form_stop)},
        {"a click that sent the form, stopped at the next page's click",
         {action("click", PageActionState::made, WebsiteReach::form, k_gone, "Send"),
          action("click", PageActionState::about_to_be_made, std::nullopt, k_gone, "Confirm")},
         "sr-Confirm",
         {},
         stopped + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. "
                "\u201cConfirm\u201d may have reached the website before Tovik closed. " + std::string(k_form_stop)},
        {"a click whose page had not come when the run stopped after it",
         {action("click", PageActionState::made, WebsiteReach::address, k_gone, "Send")},
         "sr-Wait",
         {},
         stopped + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. " +
             not_reopened},
        {"a click followed to its page, the run stopped at it before its end was stored",
         {followed(k_gone, "Send", "http://127.0.0.1:1/next")},
         "sr-Send",
         {},
         stopped + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. " +
             not_reopened},
        {"a click whose record does not say whether it sent a form",
         {[] {
             // followed() sets the reach to address; here it is turned into navigation while the
             // reached_url stays, so the missing answer about a form, and not a missing address,
             // is what stops the run.
             PageActionRecord record = followed(k_gone, "Send", "http://127.0.0.1:1/next");
             record.reach = WebsiteReach::navigation;
             return record;
         }()},
         "sr-Wait",
         {},
         stopped + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. " +
             not_reopened},
        {"typing whose own events sent a request, stopped at the click",
         {action("enter_text", PageActionState::made, WebsiteReach::request, k_gone, "Name")},
         "sr-Send",
         {"sr-Name"},
         head + " \u201cName\u201d had already reached the website before Tovik closed. Retry to make \u201cName\u201d "
                "again, approving it."},
        {"two quiet clicks, either of which may have set off the page's later request",
         {action("click", PageActionState::made, WebsiteReach::possible_request, k_gone, "One"),
          action("click", PageActionState::made, WebsiteReach::possible_request, k_gone, "Two")},
         "sr-Read",
         {},
         head + " \u201cOne\u201d and \u201cTwo\u201d may have reached the website before Tovik closed and are kept "
                "as done. " + std::string(k_go_on)},
        {"a click answered as posting whose completion was not stored",
         {action("enter_text", PageActionState::made, WebsiteReach::nothing, k_gone, "Name"),
          action("click", PageActionState::made, WebsiteReach::request, k_gone, "Send")},
         "sr-Send",
         {"sr-Name", "sr-Send"},
         head + " \u201cSend\u201d had already reached the website before Tovik closed. Retry to make \u201cName\u201d "
                "and \u201cSend\u201d again, approving each one."},
        {"two clicks that sent, one unanswered",
         {action("click", PageActionState::made, WebsiteReach::request, k_gone, "Add"),
          followed(k_gone, "Send", "http://127.0.0.1:1/next"),
          action("click", PageActionState::about_to_be_made, std::nullopt, k_gone, "Confirm")},
         "sr-Confirm",
         {"sr-Confirm"},
         head + " \u201cAdd\u201d and \u201cSend\u201d had each already reached the website before Tovik closed and "
                "are kept as done. \u201cConfirm\u201d may have reached the website before Tovik closed. Retry to "
                "make \u201cConfirm\u201d again, approving it."},
        {"typing after a click that followed a link",
         {followed(k_gone, "Send", "http://127.0.0.1:1/next"),
          action("enter_text", PageActionState::made, WebsiteReach::nothing, k_gone, "Reply")},
         "sr-Post",
         {"sr-Reply"},
         head + " \u201cSend\u201d had already reached the website before Tovik closed and is kept as done. Retry to "
                "make \u201cReply\u201d again, approving it."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The sentence and the list are worked out by two functions from the same arguments, so
        // each row checks that what the person is told and what a retry makes again agree.
        EXPECT_EQ(gone_page_run_sentence(row.lost, row.current), row.sentence);
        std::vector<std::string> remade;
        for (const PageActionRecord& record : actions_to_remake(row.lost, row.current))
            remade.push_back(record.step_run_id);
        EXPECT_EQ(remade, row.remade);
        // The page is opened again at the retry, so the sentence may not speak of a reload as
        // done.
        EXPECT_EQ(row.sentence.find("the page was reloaded"), std::string::npos);
    }
}

// A page whose own web process ended while Tovik lived is gone as surely as one whose Tovik
// closed: the actions made on it are lost by their records alone, whatever their carrier,
// and the run's sentence says, after how the process ended, what reached the website and
// what a retry makes again.
TEST(PageActionRule, ActionsOnAPageWhoseWebProcessEndedAreLostAsThoseOfAClosedTovik) {
    // The records keep the living carrier, so gone() answers false for them and page_ended is the
    // one thing that can make their actions lost.
    const auto ended = [](PageActionRecord record) {
        record.page_ended = true;
        return record;
    };
    // How the process ended is passed in by the caller and opens the sentence; the rule adds the
    // rest.
    const std::string process_end = "The browser process of the page 127.0.0.1:1/form ended unexpectedly while it was open";
    const std::string head = process_end +
                             ", and the changes the run had typed or clicked on the page ended with it: the page a "
                             "retry opens again holds none of them, so nothing more was sent to the website.";
    // The opening for a run that stops for good, which leaves out the page a retry opens again.
    const std::string stopped = process_end +
                                ", and the changes the run had typed or clicked on the page ended with it, so nothing "
                                "more was sent to the website.";
    struct Row {
        const char* name;
        std::vector<PageActionRecord> on_page;
        std::string current;  // the step run the run stopped at
        std::vector<std::string> lost;
        std::vector<std::string> remade;
        std::string sentence;
    };
    // The opening stays out of lost although it is marked as well. At the click Send the state
    // decides: answered with a form sent, it is kept as done and the run stops there; handed over
    // with no answer, it is made again with the typing before it.
    const Row rows[] = {
        {"typing, then the click waiting for its approval",
         {ended(action("open_page", PageActionState::made, WebsiteReach::navigation, k_alive, "Open")),
          ended(action("enter_text", PageActionState::made, WebsiteReach::nothing, k_alive, "Name"))},
         "sr-Send",
         {"sr-Name"},
         {"sr-Name"},
         head + " Retry to make \u201cName\u201d again, approving it."},
        {"typing that a later click followed a link with, stopped at a read",
         {ended(action("open_page", PageActionState::made, WebsiteReach::navigation, k_alive, "Open")),
          ended(action("enter_text", PageActionState::made, WebsiteReach::nothing, k_alive, "Name")),
          ended(followed(k_alive, "Send", "http://127.0.0.1:1/next"))},
         "sr-Read",
         {"sr-Name", "sr-Send"},
         {},
         head + " \u201cSend\u201d had already reached the website before the page ended and is kept as done. "
                "Retry to open the page again."},
        {"typing that a click sent with its form, stopped at the click as its answer came",
         {ended(action("open_page", PageActionState::made, WebsiteReach::navigation, k_alive, "Open")),
          ended(action("enter_text", PageActionState::made, WebsiteReach::nothing, k_alive, "Name")),
          ended(action("click", PageActionState::made, WebsiteReach::form, k_alive, "Send"))},
         "sr-Send",
         {"sr-Name", "sr-Send"},
         {},
         stopped + " \u201cSend\u201d had already reached the website before the page ended and is kept as done. " +
             std::string(k_form_stop)},
        {"a click handed to the page as its process ended",
         {ended(action("enter_text", PageActionState::made, WebsiteReach::nothing, k_alive, "Name")),
          ended(action("click", PageActionState::about_to_be_made, std::nullopt, k_alive, "Send"))},
         "sr-Send",
         {"sr-Name", "sr-Send"},
         {"sr-Name", "sr-Send"},
         head + " \u201cSend\u201d may have reached the website before the page ended. Retry to make "
                "\u201cName\u201d and \u201cSend\u201d again, approving each one."},
        {"a click the page refused, on a page that ended",
         {ended(action("click", PageActionState::not_made, std::nullopt, k_alive, "Send"))}, "sr-Send", {}, {}, ""},
        {"typing on a page that stands", {action("enter_text", PageActionState::made, WebsiteReach::nothing, k_alive,
                                                 "Name")},
         "sr-Send", {}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const PageActionVerdict verdict = judge_page_actions(row.on_page, gone);
        std::vector<std::string> lost;
        for (const PageActionRecord& record : verdict.lost)
            lost.push_back(record.step_run_id);
        EXPECT_EQ(lost, row.lost);
        std::vector<std::string> remade;
        for (const PageActionRecord& record : actions_to_remake(verdict.lost, row.current))
            remade.push_back(record.step_run_id);
        EXPECT_EQ(remade, row.remade);
        // With nothing lost there is no sentence to ask for; the check is then that no page is to
        // be opened again either.
        if (!row.sentence.empty())
            EXPECT_EQ(ended_page_process_run_sentence(process_end, verdict.lost, row.current), row.sentence);
        else
            EXPECT_EQ(verdict.reload_address, std::nullopt);
    }
}

// The records of a run's page, by the step runs' positions: what each reached.
using Records = std::vector<std::pair<int, std::pair<PageActionState, std::optional<WebsiteReach>>>>;
// The form opened and a name typed.
Records typed_records() {
    // The int is the position of the step run, so the second entry belongs to sr1. The opening is
    // left without an answer, which the rule must not take for an action that may have been made.
    return {{0, {PageActionState::about_to_be_made, std::nullopt}}, {1, {PageActionState::made, WebsiteReach::nothing}}};
}
// Then Send clicked, which posted the form.
Records posted_records() {
    Records records = typed_records();
    // With the reach form the rule keeps Send as done and lets the run go no further.
    records.push_back({2, {PageActionState::made, WebsiteReach::form}});
    return records;
}
// Or Send was a link, which the pane followed to the page it names (k_next).
constexpr std::string_view k_next = "http://127.0.0.1:1/next";
Records followed_records() {
    Records records = typed_records();
    // With the reach address add_shape also stores k_next as the record's reached_url, so the pane
    // can open that page and the run may go on.
    records.push_back({2, {PageActionState::made, WebsiteReach::address}});
    return records;
}

// How a repair or a resumption meets the run.
enum class RepairPath { start, scheduler, resumed_wait };

// The rule on the store, through each path that takes a run up again. The task opens a
// form, types a name, clicks Send, waits and reads; its records were written by a process
// that has ended (the resumed wait's run itself is this process's, so that only the rule
// can stop it).
class GonePageRepair : public testing::SchedulerStore {
protected:
    // A fixed clock reading handed to each path, so that due times can be set relative to it:
    // waits are given k_now - 1000 and are one second overdue.
    static constexpr std::int64_t k_now = 1'780'000'000'000;

    void SetUp() override {
        // add_shape writes this id on the records and, save for a resumed wait, on the run; the
        // store's own check then finds the process behind them ended.
        m_gone = ::tovik::testing::ended_process_mark_id(store::carrier_folder(db));
        add_worker({.id = "w", .status = "running"});
        add_profile("p");
        // One row per step: type, label, settings. The row's index becomes the step's id and
        // position, so st2 is Send. The labels are the ones quoted in the run's sentence, hence
        // "Type the name" in the texts expected below.
        const char* steps[][3] = {{"open_page", "Open the form", R"({"url":"http://127.0.0.1:1/form"})"},
                                  {"enter_text", "Type the name", R"({"selector":"#name","text":"Ada"})"},
                                  {"click", "Send", R"({"selector":"#send"})"},
                                  {"wait_until", "Wait", R"({"waitMode":"duration","durationMinutes":1})"},
                                  {"extract_text", "Read", R"({"selector":".note"})"}};
        for (int at = 0; at < 5; ++at)
            add_step("st" + std::to_string(at), "w", at, steps[at][0], steps[at][2], true, steps[at][1]);
    }

    // The run with its step runs of the statuses given in order; a record for each step
    // run named in `records`.
    void add_shape(const std::string& run_status, const std::vector<std::string>& statuses,
                   const std::vector<std::pair<int, std::pair<PageActionState, std::optional<WebsiteReach>>>>& records,
                   RepairPath path) {
        // The shape is laid down in an order that matters: step runs before the records that read
        // their type, and records before the updates that give them their carrier and reached
        // address.
        add_run({.id = "r", .worker_id = "w", .status = run_status});
        for (std::size_t at = 0; at < statuses.size(); ++at) {
            const std::string id = "sr" + std::to_string(at);
            add_step_run(id, "r", "st" + std::to_string(at), static_cast<std::int64_t>(at), statuses[at]);
            // Copies each step's type to its step run, where the records below read it.
            // attempt_count=1 matches the attempt number the records are written with.
            sql("UPDATE worker_step_runs SET step_type_snapshot=(SELECT step_type FROM worker_steps WHERE id=?2),"
                "attempt_count=1 WHERE id=?1",
                id, "st" + std::to_string(at));
            // A step under way has an open attempt, which the repair has to close: the tests count
            // the attempts still running afterwards and expect 0.
            if (statuses[at] == "running" || statuses[at] == "waiting")
                sql("INSERT INTO worker_step_attempts (id, worker_step_run_id, worker_run_id, attempt_number, status, "
                    "started_at, created_at) VALUES (?1, ?1, 'r', 1, 'running', 1, 1)",
                    id);
            if (statuses[at] == "approval_required")
                sql("UPDATE worker_step_runs SET approval_state='pending',approval_requested_at=5 WHERE id=?1", id);
        }
        for (const auto& [at, outcome] : records) {
            const std::string id = "sr" + std::to_string(at);
            const std::string type = text("SELECT step_type_snapshot FROM worker_step_runs WHERE id=?1", id);
            // Actions after the opening are noted on /thanks, while the address expected after a
            // repair is /form or the page a link led to, so that address cannot have come from the
            // last action's page_url.
            MUST(run_records::note_page_action_about_to_be_made(
                db, {.run_id = "r",
                     .step_run_id = id,
                     .attempt_number = 1,
                     .step_type = type,
                     .page_url = at == 0 ? "http://127.0.0.1:1/form" : "http://127.0.0.1:1/thanks",
                     .at = 10}));
            // The second call settles the action one tick after it was noted, at 11 after 10;
            // leaving it out gives the record of an action handed over with no word back.
            if (outcome.first != PageActionState::about_to_be_made)
                MUST(run_records::note_page_action_settled(db, id, 1, outcome.first, outcome.second, 11));
        }
        // Done once all records are noted, so that the carrier on each is the ended process,
        // whatever the notes themselves stored.
        sql("UPDATE page_action_records SET carrier_id=?1", m_gone);
        // A click with the reach address gets the page it led to; a form's click is left without
        // one, so a run that posted has no such page to open.
        sql("UPDATE page_action_records SET reached_url=?1 WHERE reached='address' AND step_type='click'",
            std::string(k_next));
        const bool waits = run_status == "waiting";
        add_runtime("p", "w", "r", waits ? "waiting_until" : "running");
        // The pane starts at /thanks, an address that no failed row of the table below expects, so
        // a changed address shows that the repair wrote it.
        sql("UPDATE browser_runtime_state SET current_url='http://127.0.0.1:1/thanks'");
        sql("UPDATE worker_runs SET carrier_id=?1 WHERE id='r'",
            path == RepairPath::resumed_wait ? MUST(store::this_process_carrier(db)) : m_gone);
        if (waits) {
            sql("UPDATE worker_runs SET resume_at=?1 WHERE id='r'", k_now - 1000);
            sql("UPDATE worker_step_runs SET resume_at=?1,output_json='{\"clockUnit\":\"milliseconds\"}' WHERE "
                "status='waiting'",
                k_now - 1000);
        }
    }

    // One switch over the three paths, so that a table row can name its path and the same checks
    // follow. The first two differ in the carrier check alone: the start uses the function's
    // default, the scheduler passes a check made for a later repair.
    void take_up(RepairPath path) {
        switch (path) {
        case RepairPath::start:
            MUST(recover_interrupted_runs(db, k_now));
            return;
        case RepairPath::scheduler: {
            store::CarrierCheck later(db, store::RepairTime::later);
            MUST(recover_interrupted_runs(db, k_now, later));
            return;
        }
        case RepairPath::resumed_wait: {
            // The resumption reaches the outside through these functions. Answers are none and the
            // window is reported open, so neither holds the run back; what remains to stop it is
            // the rule.
            WaitingRunServices services;
            services.log = [this](std::string_view line) { log.emplace_back(line); };
            services.apply_authorized_answers = [](store::Database&, std::int64_t) -> Result<std::int64_t> {
                return 0;
            };
            services.browser_window_open = [](const platform::shell::AppHandle&, std::string_view) -> Result<bool> {
                return true;
            };
            services.advance_run = [this](const platform::shell::AppHandle&, std::string_view,
                                          std::string_view run_id) -> Result<> {
                // Notes the run id and advances nothing, so a test can see whether the wait would
                // have gone on.
                m_advanced.emplace_back(run_id);
                return {};
            };
            MUST(resume_waiting_runs(db, app, k_now, services));
            return;
        }
        }
    }

    // Leaves no run behind, the task running again.
    void start_over() {
        // The activity events go too, because the test reads the run_interrupted event without
        // naming its run. The next shape uses the ids r and sr0 to sr4 again, so the old run has
        // to be gone first.
        sql("DELETE FROM activity_events");
        sql("DELETE FROM browser_runtime_state");
        sql("DELETE FROM worker_runs");
        sql("UPDATE workers SET status='running'");
    }

    std::string m_gone;
    std::vector<std::string> m_advanced;
};

TEST_F(GonePageRepair, EveryPathTakesARunWhosePageWentThroughTheSameRule) {
    const Records typed = typed_records();
    const Records posted = posted_records();
    const Records followed = followed_records();
    Records clicking = typed;
    // Send handed over with no answer stored, for the row that ends in the middle of the click; it
    // fails with k_in_progress instead of the rule's sentence.
    clicking.push_back({2, {PageActionState::about_to_be_made, std::nullopt}});
    const std::string plain = std::string(k_reloaded) + " Retry to make \u201cType the name\u201d again, approving it.";
    const std::string kept = std::string(k_reloaded) +
                             " \u201cSend\u201d had already reached the website before Tovik closed and is kept as "
                             "done. ";
    const std::string sent = std::string(k_closed) +
                             " \u201cSend\u201d had already reached the website before Tovik closed and is kept as "
                             "done. " + std::string(k_form_stop);
    const std::string went = kept + std::string(k_go_on);
    // steps_after has six words: the run's own status, then those of the five step runs by
    // position.
    struct Row {
        const char* name;
        RepairPath path;
        std::string run_status;
        std::vector<std::string> statuses;
        Records records;
        std::string run_after;    // status | summary
        std::string steps_after;  // the step runs' statuses
        std::string errors;       // the step runs' errors, in order, "-" for none
        std::string address;      // the pane's address afterwards
    };
    const std::string form = "http://127.0.0.1:1/form";
    const std::string thanks = "http://127.0.0.1:1/thanks";
    // In the first row the typing is stored as completed and the run stands before Send. The
    // repair fails sr2, the next step run due, and puts the run's sentence on it too; sr1 stays
    // completed until a retry. Where the typing itself was under way, sr1 fails with its own short
    // sentence while the run gets the longer one. With no action made before it, a pending
    // approval stays pending; with all steps done the run completes, since no step needs the page
    // any more.
    const Row rows[] = {
        {"closed at a step boundary after typing", RepairPath::start, "running",
         {"completed", "completed", "queued", "queued", "queued"}, typed, "failed | " + plain,
         "failed completed completed failed queued queued", "- | - | " + plain + " | - | -", form},
        {"waiting for the click's approval after typing", RepairPath::start, "paused",
         {"completed", "completed", "approval_required", "queued", "queued"}, typed, "failed | " + plain,
         "failed completed completed failed queued queued", "- | - | " + plain + " | - | -", form},
        {"waiting after a click that posted", RepairPath::start, "waiting",
         {"completed", "completed", "completed", "waiting", "queued"}, posted, "failed | " + sent,
         "failed completed completed completed failed queued", "- | - | - | " + sent + " | -", form},
        {"waiting after a click that followed a link", RepairPath::start, "waiting",
         {"completed", "completed", "completed", "waiting", "queued"}, followed, "failed | " + went,
         "failed completed completed completed failed queued", "- | - | - | " + went + " | -", std::string(k_next)},
        {"in the middle of the click", RepairPath::start, "running",
         {"completed", "completed", "running", "queued", "queued"}, clicking,
         "failed | " + std::string(k_in_progress), "failed completed completed failed queued queued",
         "- | - | " + std::string(k_in_progress) + " | - | -", form},
        {"killed after the page answered the typing, before its end was stored", RepairPath::start, "running",
         {"completed", "running", "queued", "queued", "queued"}, typed, "failed | " + plain,
         "failed completed failed queued queued queued", "- | " + std::string(k_lost) + " | - | - | -", form},
        {"a click pending with no earlier action", RepairPath::start, "paused",
         {"completed", "approval_required", "queued", "queued", "queued"},
         {{0, {PageActionState::about_to_be_made, std::nullopt}}}, "paused | -",
         "paused completed approval_required queued queued queued", "- | - | - | - | -", thanks},
        {"every step completed after a click that posted, the run's end not written", RepairPath::start, "running",
         {"completed", "completed", "completed", "completed", "completed"}, posted, "completed | -",
         "completed completed completed completed completed completed", "- | - | - | - | -", thanks},
        {"the scheduler's repair of a run closed at a step boundary", RepairPath::scheduler, "running",
         {"completed", "completed", "queued", "queued", "queued"}, typed, "failed | " + plain,
         "failed completed completed failed queued queued", "- | - | " + plain + " | - | -", form},
        {"the scheduler's repair of a wait after a click that posted", RepairPath::scheduler, "waiting",
         {"completed", "completed", "completed", "waiting", "queued"}, posted, "failed | " + sent,
         "failed completed completed completed failed queued", "- | - | - | " + sent + " | -", form},
        {"the scheduler's repair of a run whose steps all completed", RepairPath::scheduler, "running",
         {"completed", "completed", "completed", "completed", "completed"}, posted, "completed | -",
         "completed completed completed completed completed completed", "- | - | - | - | -", thanks},
        {"a wait that comes due after a click that posted", RepairPath::resumed_wait, "waiting",
         {"completed", "completed", "completed", "waiting", "queued"}, posted, "failed | " + sent,
         "failed completed completed completed failed queued", "- | - | - | " + sent + " | -", form},
        {"a wait that comes due after a click that followed a link", RepairPath::resumed_wait, "waiting",
         {"completed", "completed", "completed", "waiting", "queued"}, followed, "failed | " + went,
         "failed completed completed completed failed queued", "- | - | - | " + went + " | -", std::string(k_next)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start_over();
        m_advanced.clear();
        // The path goes to both calls: add_shape chooses the run's carrier by it, and a resumed
        // wait under the ended carrier would be a different case.
        add_shape(row.run_status, row.statuses, row.records, row.path);
        take_up(row.path);
        EXPECT_EQ(text("SELECT status||' | '||COALESCE(error_summary,'-') FROM worker_runs WHERE id='r'"),
                  row.run_after);
        // The inner select sorts by position before group_concat joins the rows, so that the words
        // follow the task's order.
        EXPECT_EQ(text("SELECT (SELECT status FROM worker_runs WHERE id='r')||' '||group_concat(status,' ') FROM "
                       "(SELECT status FROM worker_step_runs WHERE worker_run_id='r' ORDER BY position)"),
                  row.steps_after);
        EXPECT_EQ(text("SELECT group_concat(COALESCE(error_message,'-'),' | ') FROM (SELECT error_message FROM "
                       "worker_step_runs WHERE worker_run_id='r' ORDER BY position)"),
                  row.errors);
        EXPECT_EQ(text("SELECT current_url FROM browser_runtime_state WHERE profile_id='p'"), row.address);
        // No attempt of the failed run is left running, and a wait that met the rule went no further.
        if (row.run_after.starts_with("failed")) {
            EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM worker_step_attempts WHERE worker_run_id='r' AND "
                           "status='running'"),
                      "0");
            // Holds for each failed row, also those where the run cannot go on and the one cut off
            // in the middle of the click.
            EXPECT_EQ(text("SELECT json_extract(metadata_json,'$.recovery') FROM activity_events WHERE "
                           "event_type='run_interrupted'"),
                      "page_reloaded");
            // Tells something in the resumed-wait rows; the two repairs are given no services to
            // advance a run with.
            EXPECT_TRUE(m_advanced.empty());
        }
    }
}

// A click that reached the website from a page that has gone, asked for again (its step
// taken up anew), says in its approval that it was made once already.
TEST_F(GonePageRepair, TheApprovalOfAClickThatReachedTheWebsiteSaysItWasMadeOnce) {
    // The records are of attempt 1. After the repair, sr1 reached nothing and gets no notice,
    // while sr2 sent a form and gets the firm "already made".
    add_shape("waiting", {"completed", "completed", "completed", "waiting", "queued"}, posted_records(),
              RepairPath::start);
    take_up(RepairPath::start);
    store::CarrierCheck later(db, store::RepairTime::later);
    struct Row {
        const char* step_run;
        const char* type;
        std::string notice;
    } const rows[] = {
        {"sr1", "enter_text", ""},
        {"sr2", "click", "This click was already made once, before Tovik closed; approving makes it again."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step_run);
        EXPECT_EQ(MUST(read_remade_action_notice(db, row.step_run, row.type, 2, later)).value_or(""), row.notice);
    }
}

// The retry of a run failed by the rule makes again, with fresh approvals, the actions whose
// changes went with the page and that nothing sent on; what reached the website stays done.
// A page whose own web process ended while this process lived went the same way: its records
// are marked as ended, the run failed at the step it stood at, and once the retry has taken
// that page up nothing of it is lost again (a wait coming due goes on).
TEST_F(GonePageRepair, ARetryMakesAgainOnlyWhatThePageLostAndNothingSentOn) {
    const Records typed = typed_records();
    // These are the records of the link that was followed, with the reach address, so the run can
    // go on; with posted_records() the retry would be refused, as the next test shows.
    const Records posted = followed_records();
    Records autocompleted = typed_records();
    // back() is the typing at position 1: its reach goes from nothing to request. The typing is
    // still made again, because its text is no longer on the page that is opened again.
    autocompleted.back().second.second = WebsiteReach::request;
    struct Row {
        const char* name;
        bool web_process_ended;  // else Tovik closed
        std::string run_status;
        std::vector<std::string> statuses;
        Records records;
        std::string steps_after_retry;
    } const rows[] = {
        {"stopped at the click after typing that sent a request", false, "paused",
         {"completed", "completed", "approval_required", "queued", "queued"}, autocompleted,
         "running completed queued queued queued queued"},
        {"stopped at the click after typing", false, "running",
         {"completed", "completed", "queued", "queued", "queued"}, typed,
         "running completed queued queued queued queued"},
        {"waiting after a click that posted", false, "waiting",
         {"completed", "completed", "completed", "waiting", "queued"}, posted,
         "running completed completed completed queued queued"},
        {"the page's process ended with the click's approval waiting after typing", true, "failed",
         {"completed", "completed", "failed", "queued", "queued"}, typed,
         "running completed queued queued queued queued"},
        {"the page's process ended in a wait after a click that posted the typing", true, "failed",
         {"completed", "completed", "completed", "failed", "queued"}, posted,
         "running completed completed completed queued queued"},
    };
    // The carrier of the running test process, which counts as living. With it on the records, a
    // loss can come from the mark of an ended page alone.
    const std::string alive = MUST(store::this_process_carrier(db));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        start_over();
        add_shape(row.run_status, row.statuses, row.records, RepairPath::start);
        store::CarrierCheck later(db, store::RepairTime::later);
        // Reads the records afresh at each call, so that the same question can be asked before the
        // page ends, after it and after the retry.
        const auto lost_now = [&] {
            return judge_page_actions(MUST(run_records::read_actions_on_current_page(db, "r")), gone_carriers(later))
                .lost.size();
        };
        if (row.web_process_ended) {
            sql("UPDATE page_action_records SET carrier_id=?1", alive);
            ASSERT_EQ(lost_now(), 0u);
            // Every record of the page is marked, its opening's too; the opening is no action.
            EXPECT_EQ(MUST(run_records::note_page_ended(db, "r", k_now)),
                      static_cast<std::int64_t>(row.records.size()));
            // For typing alone, two records are marked, the opening and the typing, and one action
            // is lost. With the link followed it is three marked and two lost.
            EXPECT_EQ(lost_now(), row.records.size() - 1);
        } else {
            take_up(RepairPath::start);
        }
        // Rows with an ended web process were laid down as failed; in the others the repair has
        // just failed the run.
        ASSERT_EQ(text("SELECT status FROM worker_runs WHERE id='r'"), "failed");
        sql("UPDATE workers SET status='needs_attention'");
        EXPECT_TRUE(MUST(load_focused_run_state(db, "p", "r")).value()["retryRefusal"].is_null())
            << "a run that goes on is offered its retry";
        MUST(retry_failed_run_in_transaction(db, "p", "r"));
        // In the first row sr1 and sr2 are both queued: the typing since its text went with the
        // page, the click since the run had stopped there. After a followed link sr1 and sr2 stay
        // completed and just the wait, sr3, is queued.
        EXPECT_EQ(text("SELECT (SELECT status FROM worker_runs WHERE id='r')||' '||group_concat(status,' ') FROM "
                       "(SELECT status FROM worker_step_runs WHERE worker_run_id='r' ORDER BY position)"),
                  row.steps_after_retry);
        // Every page action queued again asks for its approval again.
        EXPECT_EQ(text("SELECT CAST(COUNT(*) AS TEXT) FROM worker_step_runs WHERE worker_run_id='r' AND "
                       "status='queued' AND step_type_snapshot IN ('click','enter_text') AND "
                       "COALESCE(approval_state,'')<>'pending'"),
                  "0");
        if (row.web_process_ended) {
            // The retry has to take the marked records out of the count: for typing alone lost_now
            // goes 0, 1, 0.
            EXPECT_EQ(lost_now(), 0u);
        }
        // The pane opens again the page the run stood on.
        EXPECT_EQ(text("SELECT current_url FROM browser_runtime_state WHERE profile_id='p'"),
                  row.records.back().second.second == WebsiteReach::address ? std::string(k_next)
                                                                               : "http://127.0.0.1:1/form");
    }
}

// A run whose page went after a click that sent a form does not go on past it, by either end
// of its page: its retry is refused with the sentence that says why and how to begin again,
// and changes nothing. Its task browser, opened for it, opens no page: neither the website's
// answer to the form nor the task's page, which the run had left; and no address is named.
TEST_F(GonePageRepair, ARetryDoesNotGoOnPastAFormWhoseAnswerWentWithThePage) {
    const std::string alive = MUST(store::this_process_carrier(db));
    // Each pass reaches the same stopped run by a different way: an ended carrier found by the
    // repair, or a mark on records whose carrier is alive.
    for (const bool web_process_ended : {false, true}) {
        SCOPED_TRACE(web_process_ended ? "the page's process ended" : "Tovik closed");
        start_over();
        add_shape("waiting", {"completed", "completed", "completed", "waiting", "queued"}, posted_records(),
                  RepairPath::start);
        if (web_process_ended) {
            sql("UPDATE page_action_records SET carrier_id=?1", alive);
            // Needs to come before the run is failed, because with a living carrier and no mark
            // there would be no lost action to judge by.
            MUST(run_records::note_page_ended(db, "r", k_now));
            store::CarrierCheck later(db, store::RepairTime::later);
            MUST(fail_run_on_gone_page(db, "r", k_now, later, "The browser process of the page ended"));
        } else {
            take_up(RepairPath::start);
        }
        ASSERT_EQ(text("SELECT status FROM worker_runs WHERE id='r'"), "failed");
        sql("UPDATE workers SET status='needs_attention'");
        // The controls are told the sentence with the run's state, so they offer no retry.
        auto shown = MUST(load_focused_run_state(db, "p", "r"));
        ASSERT_TRUE(shown);
        // Compared in full: the controls get just the reason and the advice, without the opening
        // of the run's sentence.
        EXPECT_EQ((*shown)["retryRefusal"], k_form_stop);
        auto retried = retry_failed_run_in_transaction(db, "p", "r");
        ASSERT_FALSE(retried);
        EXPECT_EQ(retried.error(), std::string(k_form_stop));
        // sr3 is still failed and not queued, so the refusal left no write behind.
        EXPECT_EQ(text("SELECT (SELECT status FROM worker_runs WHERE id='r')||' '||group_concat(status,' ') FROM "
                       "(SELECT status FROM worker_step_runs WHERE worker_run_id='r' ORDER BY position)"),
                  "failed completed completed completed failed queued");
        EXPECT_EQ(text("SELECT current_url FROM browser_runtime_state WHERE profile_id='p'"), "http://127.0.0.1:1/form");

        sql("UPDATE workers SET browser_profile_id='p'");
        sql("UPDATE browser_runtime_state SET control_state='needs_attention'");
        const std::string site = ipc::focused_site_label("p");
        // The shell lives through both passes, so the main window is made once, and a site window
        // left from the first pass is closed below; otherwise the second pass could read the
        // options of the old window.
        if (!shell->find_window("workspace-shell")) {
            MUST(shell->create_window(
                {.label = "workspace-shell", .url = "tovik://localhost/index.html", .size = {1440, 940}}));
        }
        if (shell->find_window(site)) {
            MUST(shell->close(site));
        }
        const auto named = [&] {
            return std::ranges::count_if(shell->events(),
                                         [](const auto& event) { return event.name == "focused-browser-navigation"; });
        };
        // Events pile up over the passes, so the count before the opening is compared with the one
        // after rather than with zero.
        const auto named_before = named();
        // Opened on another thread because work posted to the shell runs where run_posted is
        // called: this thread keeps calling it, about every 5 milliseconds, until the opening is
        // ready. A direct call would leave no one to run what it posts.
        auto opening = std::async(std::launch::async, [this] {
            return open_worker_browser(app, WorkerBrowserRequest{"w", std::string("r"), std::nullopt});
        });
        while (opening.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
            shell->run_posted();
        auto opened = opening.get();
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(shell->window_options(site));
        // An empty url is a window that opens no page; a missing window would have ended the test
        // in the line above.
        EXPECT_EQ(shell->window_options(site)->url, "");
        EXPECT_EQ(named(), named_before);
    }
}
}  // namespace
}  // namespace tovik::runs
