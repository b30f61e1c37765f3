/*
 * Takes a step's navigation through its life, kept as one row per profile in
 * browser_navigation_attempts. Beginning writes the row as 'prepared', arming marks it 'armed' and
 * starts the load, binding ties the loaded document to it as 'bound', and consuming completes the
 * step or hands over the posting and leaves it 'consumed'. A failed load ends it as 'failed', and
 * a pause found while arming as 'cancelled'. The calls come from separate moments, so each opens
 * its own immediate transaction and checks again that run, step and attempt are still current
 * before it writes.
 */
#include "browser/pane/navigation_state.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "browser/websites/browser_scope.h"
#include "browser/live_run_services.h"
#include "browser/pane/page_dialogs.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/page_moves.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/step_run_transitions.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"

namespace tovik::browser {

namespace {

// The reCAPTCHA provider's main domain: its challenge pages are never a step's page.
constexpr std::string_view k_captcha_domain = "google.com";

// The item must belong to this run and still be in 'reading_posting'; one that was put back to
// 'queued' no longer counts.
Result<bool> is_posting_being_read(store::Database& connection, std::string_view queue_item_id,
                                   std::string_view run_id) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM job_application_queue WHERE id=?1 AND worker_run_id=?2 "
                             "AND status='reading_posting')",
                             queue_item_id, run_id);
}

// Narrower than the tests for a current step, which also admit a paused run: here both the run and
// the browser's control state must be 'running'. The difference between the two is how a pause is
// recognised.
Result<bool> is_run_driving_browser(store::Database& connection, std::string_view run_id,
                                    std::string_view profile_id) {
    return store::query_bool(connection,
                             "SELECT EXISTS(SELECT 1 FROM worker_runs r JOIN browser_runtime_state b ON "
                             "b.run_id=r.id AND b.worker_id=r.worker_id WHERE r.id=?1 AND r.status='running' AND "
                             "b.profile_id=?2 AND b.control_state='running')",
                             run_id, profile_id);
}

// The pause before navigation: the step run, or only the posting being read, goes back
// to the queue.
Result<> return_to_queue(store::Database& connection, std::string_view step_run_id,
                         const std::optional<std::string>& queue_item_id) {
    // With a queue item the step run itself is left untouched. The status condition makes the
    // update do nothing when the item has already left 'reading_posting'.
    if (queue_item_id)
        return store::execute(connection,
                              "UPDATE job_application_queue SET status='queued',updated_at=?2 WHERE id=?1 AND "
                              "status='reading_posting'",
                              *queue_item_id, store::now_ms());
    TRY(run_records::requeue_step_run(connection, step_run_id,
                                      run_records::paused_before_its_work("Paused before navigation started")));
    return {};
}

// Accepts 1 to 128 ASCII letters, digits and hyphens, so a UUID of 36 characters passes, while an
// empty id or "a_b" does not.
bool is_document_id(std::string_view id) {
    if (id.empty() || id.size() > 128)
        return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    return true;
}

// A prepared navigation joined with its run. The run's status and the browser's control state are
// carried along because they decide between loading the page and going back to the queue.
struct ArmableRow {
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;
    std::string run_status;
    std::string control_state;
    std::string target_url;
};

// The document fields are empty while the row is 'armed' and filled once it is 'bound'.
struct InFlightRow {
    std::string navigation_id;
    std::string run_id;
    std::string step_run_id;
    std::int64_t attempt_number = 0;
    std::optional<std::string> queue_item_id;
    std::int64_t dispatched_at = 0;
    std::string status;
    std::optional<std::string> document_id;
    std::optional<double> document_started_at;
};

// The profile's armed or bound navigation, while its run and its step's attempt are current.
Result<std::optional<InFlightRow>> read_in_flight_navigation(store::Database& connection,
                                                             std::string_view profile_id) {
    // There is at most one row, as the table holds one per profile. The attempt must equal the
    // step's present count: a navigation of attempt 1 is no longer found once the step is on
    // attempt 2.
    return store::query_row(
        connection,
        "SELECT n.navigation_id,n.worker_run_id,n.step_run_id,n.attempt_number,n.queue_item_id,n.dispatched_at,"
        "n.status,n.document_id,n.document_started_at FROM browser_navigation_attempts n JOIN worker_runs r ON "
        "r.id=n.worker_run_id JOIN browser_runtime_state b ON b.run_id=r.id AND b.worker_id=r.worker_id JOIN "
        "worker_step_runs s ON s.id=n.step_run_id AND s.worker_run_id=r.id WHERE n.profile_id=?1 AND "
        "b.profile_id=?1 AND r.status IN ('running','paused') AND s.status='running' AND "
        "s.attempt_count=n.attempt_number AND n.status IN ('armed','bound')",
        [](const store::Row& r) -> Result<InFlightRow> {
            // The values fill the struct by position, so the column list, this list and the order
            // of the fields in InFlightRow must change together.
            return InFlightRow{TRY(r.text(0)),          TRY(r.text(1)),          TRY(r.text(2)),
                               TRY(r.integer(3)),       TRY(r.optional_text(4)), TRY(r.integer(5)),
                               TRY(r.text(6)),          TRY(r.optional_text(7)), TRY(r.optional_real(8))};
        },
        profile_id);
}

}  // namespace

bool is_navigable_web_page(std::string_view address) {
    auto url = support::Url::parse(address);
    if (!url || (url->scheme() != "http" && url->scheme() != "https"))
        return false;
    std::string host = url->hostname();
    bool captcha = host.size() >= k_captcha_domain.size() && host.ends_with(k_captcha_domain) &&
                   url->pathname().find("recaptcha") != std::string::npos;
    return !captcha;
}

Result<> check_navigation_address_scope(store::Database& connection, std::string_view step_run_id,
                                        std::string_view address) {
    auto allowed = TRY(step_run_allowed_origins(connection, step_run_id));
    // No set of origins means the step is not restricted. A set that is present goes to the check
    // even when it is empty.
    if (!allowed)
        return {};
    return check_address_in_allowed_websites(*allowed, address);
}

// Answers an empty value when the step is no longer current or the run is held, and fails when the
// request itself does not fit the step. The pane is not touched here; the prepared navigation
// returned is what arming needs.
Result<std::optional<PreparedNavigation>> begin_step_navigation(store::Database& connection,
                                                                const NavigationRequest& request) {
    // An immediate transaction takes SQLite's write lock at once, so no other connection can
    // change the run between the checks below and the write.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // A paused run passes this test on purpose of the branch further down, which puts its work
    // back in the queue; if it were dropped here, the step would stay 'running'.
    bool current = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM worker_runs r JOIN browser_runtime_state b ON b.run_id=r.id AND "
        "b.worker_id=r.worker_id JOIN worker_step_runs s ON s.worker_run_id=r.id WHERE r.id=?1 AND "
        "b.profile_id=?2 AND s.id=?3 AND s.status='running' AND s.attempt_count=?4 AND s.attempt_count>0 AND "
        "r.status IN ('running','paused'))",
        request.run_id, request.profile_id, request.step_run_id, request.attempt_number));
    if (!current)
        return std::optional<PreparedNavigation>{};
    std::string step_type = TRY(accept_live_step_response(connection, request.profile_id, request.run_id,
                                                          request.step_run_id, request.attempt_number));
    // Only two pairings may navigate: reading postings with a queue item, and opening a page
    // without one. An open-page step that names a queue item matches neither and fails.
    bool posting = step_type == records::step_types::read_job_postings && request.queue_item_id;
    bool open_page = step_type == records::step_types::open_page && !request.queue_item_id;
    if (!posting && !open_page)
        return fail("This action cannot start the requested navigation.");
    if (!is_navigable_web_page(request.target_url))
        return fail("The navigation needs a valid web address.");
    if (posting && !TRY(is_posting_being_read(connection, *request.queue_item_id, request.run_id)))
        return fail("This posting navigation is no longer current.");
    TRY(check_navigation_address_scope(connection, request.step_run_id, request.target_url));

    // The step is current but its run is held. The return to the queue is a write, so it is
    // committed although the answer is empty, unlike the empty answer above, which changes
    // nothing.
    if (!TRY(is_run_driving_browser(connection, request.run_id, request.profile_id))) {
        TRY(return_to_queue(connection, request.step_run_id, request.queue_item_id));
        TRY(transaction.commit());
        return std::optional<PreparedNavigation>{};
    }
    std::int64_t now = store::now_ms();
    // The time is one millisecond past now, so 1000 gives 1001; at the largest integer it stays as
    // it is, because adding one would overflow.
    PreparedNavigation prepared{store::new_id("navigation"),
                                now == std::numeric_limits<std::int64_t>::max() ? now : now + 1};
    // A new navigation replaces whatever the profile's row held. The document columns are cleared
    // so that nothing of the earlier document remains beside the new navigation id.
    TRY(store::execute(
        connection,
        "INSERT INTO browser_navigation_attempts(profile_id,navigation_id,worker_run_id,step_run_id,attempt_number,"
        "queue_item_id,target_url,dispatched_at,status) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,'prepared') "
        "ON CONFLICT(profile_id) DO UPDATE SET navigation_id=excluded.navigation_id,"
        "worker_run_id=excluded.worker_run_id,step_run_id=excluded.step_run_id,"
        "attempt_number=excluded.attempt_number,queue_item_id=excluded.queue_item_id,"
        "target_url=excluded.target_url,dispatched_at=excluded.dispatched_at,document_id=NULL,"
        "document_started_at=NULL,document_url=NULL,status='prepared'",
        request.profile_id, prepared.navigation_id, request.run_id, request.step_run_id, request.attempt_number,
        request.queue_item_id, request.target_url, prepared.dispatched_at));
    TRY(transaction.commit());
    return std::optional<PreparedNavigation>(std::move(prepared));
}

// Returns true only when the pane was told to load and the armed row was committed. False means
// that the navigation is out of date or that the run was held; a failing scope check or `navigate`
// is passed on as a failure.
Result<bool> arm_step_navigation(store::Database& connection, std::string_view profile_id,
                                 const PreparedNavigation& navigation, std::int64_t arming_time,
                                 const PaneNavigator& navigate) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The id, the dispatch time and the 'prepared' status must all match. A navigation that was
    // replaced, or already armed once, finds no row and is not loaded again.
    auto row = TRY(store::query_row(
        connection,
        "SELECT n.worker_run_id,n.step_run_id,n.attempt_number,n.queue_item_id,r.status,b.control_state,"
        "n.target_url FROM browser_navigation_attempts n JOIN worker_runs r ON r.id=n.worker_run_id JOIN "
        "browser_runtime_state b ON b.run_id=r.id AND b.worker_id=r.worker_id JOIN worker_step_runs s ON "
        "s.id=n.step_run_id AND s.worker_run_id=r.id WHERE n.profile_id=?1 AND b.profile_id=?1 AND "
        "n.navigation_id=?2 AND n.dispatched_at=?3 AND n.status='prepared' AND r.status IN ('running','paused') "
        "AND s.status='running' AND s.attempt_count=n.attempt_number",
        [](const store::Row& r) -> Result<ArmableRow> {
            return ArmableRow{TRY(r.text(0)), TRY(r.text(1)), TRY(r.integer(2)), TRY(r.optional_text(3)),
                              TRY(r.text(4)), TRY(r.text(5)),    TRY(r.text(6))};
        },
        profile_id, navigation.navigation_id, navigation.dispatched_at));
    if (!row)
        return false;
    std::string step_type =
        TRY(accept_live_step_response(connection, profile_id, row->run_id, row->step_run_id, row->attempt_number));
    // The queue is asked only when the step type and the item fit. A posting that has moved on
    // gives false here, where beginning the navigation would fail.
    bool posting = step_type == records::step_types::read_job_postings && row->queue_item_id &&
                   TRY(is_posting_being_read(connection, *row->queue_item_id, row->run_id));
    bool open_page = step_type == records::step_types::open_page && !row->queue_item_id;
    if (!posting && !open_page)
        return false;

    if (row->run_status == "running" && row->control_state == "running") {
        // Beginning checked the address in an earlier transaction, so it is checked again right
        // before the load.
        TRY(check_navigation_address_scope(connection, row->step_run_id, row->target_url));
        // The stored time never moves back: with 1001 prepared, arming at 1000 keeps 1001 and
        // arming at 1500 stores 1500. Binding and failed loads are measured against this value.
        TRY(store::execute(connection,
                           "UPDATE browser_navigation_attempts SET status='armed',dispatched_at=?3 WHERE "
                           "profile_id=?1 AND navigation_id=?2",
                           profile_id, navigation.navigation_id, std::max(arming_time, navigation.dispatched_at)));
        // The pane loads inside the transaction, so the new document's binding waits for
        // this commit and then finds the row armed.
        TRY(navigate(row->target_url));
        TRY(transaction.commit());
        return true;
    }
    // The run was held between beginning and arming. The return to the queue and the cancellation
    // are committed together, and a 'cancelled' row is no longer found by the lookup that binding
    // and failed loads use.
    TRY(return_to_queue(connection, row->step_run_id, row->queue_item_id));
    TRY(store::execute(connection,
                       "UPDATE browser_navigation_attempts SET status='cancelled' WHERE profile_id=?1 AND "
                       "navigation_id=?2",
                       profile_id, navigation.navigation_id));
    TRY(transaction.commit());
    return false;
}

// Ties a document that reports itself to the navigation in flight, or answers none when it is not
// that navigation's page. With the row dispatched at 1000 and the pane told at 1005, a document
// started at 1003 is refused and one started at 1005 is accepted. A start up to 5000 ms ahead of
// the present clock still passes.
Result<std::optional<NavigationBinding>> bind_navigation_document(store::Database& connection,
                                                                  std::string_view profile_id,
                                                                  std::string_view document_id,
                                                                  double document_started_at, std::string_view url) {
    std::optional<NavigationBinding> none;
    // These tests need no database, so an unusable report is turned away before the write lock is
    // taken.
    if (!is_document_id(document_id) || !std::isfinite(document_started_at) || !is_navigable_web_page(url))
        return none;
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    auto row = TRY(read_in_flight_navigation(connection, profile_id));
    if (!row)
        return none;
    // Only a document that started after the pane was told to load, and not in the future. The
    // pane is told a moment after the navigation was armed, on the main thread, and the page it
    // leaves may send itself on meanwhile: a document whose navigation began before the pane was
    // told is that page's, not the load's. Both clocks are read in whole milliseconds, and the
    // page's start too, so a start in the same millisecond as the telling is the load's.
    if (!(static_cast<double>(row->dispatched_at) < document_started_at &&
          static_cast<double>(pane_load_asked_at(profile_id)) <= document_started_at &&
          document_started_at <= static_cast<double>(store::now_ms()) + 5000.0))
        return none;
    // The same document reporting again, with equal id and start time, skips this block and gets
    // the same binding once more.
    if (row->status == "bound" &&
        (row->document_id != document_id || row->document_started_at != document_started_at)) {
        // A document that began after the bound one, which never reported its load, is the
        // one that document sent the pane to (a timer of no delay, an inline redirect): the
        // same navigation, a few times in a row at most.
        const bool later = row->document_started_at && *row->document_started_at < document_started_at;
        // Another document that started at the same time as the bound one, or before it, cannot
        // have been sent by it, so the present binding stays.
        if (!later)
            return none;
        // Each accepted hop is counted under the navigation's id, and a false answer means that
        // the limit is reached. The row then stays bound to the document before.
        if (!note_navigation_hop(row->navigation_id)) {
            // Past the hops the page is taken for one that keeps sending the pane on by
            // itself: the page report ends the open at once rather than at its time limit.
            auto opened = TRY(store::query_row(
                connection, "SELECT target_url FROM browser_navigation_attempts WHERE profile_id=?1",
                [](const store::Row& r) { return r.text(0); }, profile_id));
            note_navigation_past_hops(profile_id, opened.value_or(std::string(url)));
            return none;
        }
    }
    // Any failure of the acceptor is read as "not this document's navigation" and gives none,
    // whereas beginning and arming pass it on.
    if (!accept_live_step_response(connection, profile_id, row->run_id, row->step_run_id, row->attempt_number))
        return none;
    if (row->queue_item_id && !TRY(is_posting_being_read(connection, *row->queue_item_id, row->run_id)))
        return none;
    // Unlike the tests above, an address outside the step's websites is a failure and not a quiet
    // none. It is the document's own address that counts, which a redirect may have made different
    // from the one opened.
    TRY(check_navigation_address_scope(connection, row->step_run_id, url));
    // The document's address is stored with its id and start time, as consuming the navigation
    // compares all three.
    TRY(store::execute(connection,
                       "UPDATE browser_navigation_attempts SET document_id=?2,document_started_at=?3,"
                       "document_url=?4,status='bound' WHERE profile_id=?1 AND status IN ('armed','bound')",
                       profile_id, document_id, document_started_at, url));
    TRY(transaction.commit());
    return std::optional<NavigationBinding>(NavigationBinding{row->navigation_id, std::string(document_id),
                                                              document_started_at, row->run_id, row->step_run_id,
                                                              row->attempt_number, row->queue_item_id});
}

// Marks the navigation in flight as failed and returns whose it was. The step run is not changed
// here; the ids in the answer let the caller do that.
Result<std::optional<FailedNavigation>> end_navigation_after_failed_load(store::Database& connection,
                                                                         std::string_view profile_id,
                                                                         std::int64_t load_started_at) {
    std::optional<FailedNavigation> none;
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // With a row dispatched at 1000, a failed load that started at 999 is ignored and one that
    // started at 1000 ends the navigation.
    auto row = TRY(read_in_flight_navigation(connection, profile_id));
    // A load that began before the pane was told to go there was the page before.
    if (!row || load_started_at < row->dispatched_at)
        return none;
    if (!accept_live_step_response(connection, profile_id, row->run_id, row->step_run_id, row->attempt_number))
        return none;
    // Once 'failed', the row is outside the in-flight lookup, so a document that reports later
    // cannot bind to it.
    TRY(store::execute(connection,
                       "UPDATE browser_navigation_attempts SET status='failed' WHERE profile_id=?1 AND "
                       "navigation_id=?2 AND status IN ('armed','bound')",
                       profile_id, row->navigation_id));
    TRY(transaction.commit());
    return std::optional<FailedNavigation>(
        FailedNavigation{row->run_id, row->step_run_id, row->attempt_number, row->queue_item_id});
}

// Uses up a binding when its page has loaded. PageOpened means that the step is complete,
// PostingReady that the posting can now be read, and NotApplicable that the binding no longer fits
// and nothing was committed.
Result<NavigationConsumeResult> consume_bound_navigation(store::Database& connection, std::string_view profile_id,
                                                         const NavigationBinding& binding, std::string_view url) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The queue item is compared with IS because in SQL NULL = NULL is not true, and a binding of
    // an open-page step, which has no item, would never match. The start time is compared exactly,
    // as is the address, so a page that reports another address than the one it was bound with
    // does not match.
    bool matches = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM browser_navigation_attempts WHERE profile_id=?1 AND navigation_id=?2 AND "
        "worker_run_id=?3 AND step_run_id=?4 AND attempt_number=?5 AND queue_item_id IS ?6 AND document_id=?7 "
        "AND document_started_at=?8 AND document_url=?9 AND status='bound')",
        profile_id, binding.navigation_id, binding.run_id, binding.step_run_id, binding.attempt_number,
        binding.queue_item_id, binding.document_id, binding.document_started_at, url));
    if (!matches)
        return NotApplicable{};
    // The result is kept instead of passed on, so a refused step ends as NotApplicable and not as
    // an error.
    auto step_type = accept_live_step_response(connection, profile_id, binding.run_id, binding.step_run_id,
                                               binding.attempt_number);
    if (!step_type)
        return NotApplicable{};

    NavigationConsumeResult outcome;
    if (!binding.queue_item_id) {
        if (*step_type != records::step_types::open_page)
            return NotApplicable{};
        TRY(check_navigation_address_scope(connection, binding.step_run_id, url));
        nlohmann::json output = {
            {"url", url}, {"navigationId", binding.navigation_id}, {"documentId", binding.document_id}};
        // The address the page ended on is the output's; one other than the address opened
        // (the website or its page sent the pane on) is said.
        auto opened = TRY(store::query_row(
            connection, "SELECT target_url FROM browser_navigation_attempts WHERE profile_id=?1",
            [](const store::Row& r) { return r.text(0); }, profile_id));
        if (opened && *opened != url)
            output["pageMoved"] = page_sent_on_sentence(*opened, url);
        // What the page asked of a person as it loaded (a print, a permission) was refused.
        if (std::vector<std::string> requests = take_page_requests(profile_id); !requests.empty())
            output["pageRequests"] = std::move(requests);
        // The change applies only to a step that is still 'running'. If it is not, the function
        // leaves before the commit and the row is not marked consumed.
        if (!TRY(run_records::complete_step_run(connection, binding.step_run_id,
                                                {.from = {records::step_run_statuses::running},
                                                 .at = store::now_ms(),
                                                 .output_json = json::to_text(output)})))
            return NotApplicable{};
        outcome = PageOpened{binding.run_id};
    } else {
        // A posting does not complete its step here: the item has still to be read, so only the
        // ids and the settings are handed over.
        if (*step_type != records::step_types::read_job_postings ||
            !TRY(is_posting_being_read(connection, *binding.queue_item_id, binding.run_id)))
            return NotApplicable{};
        TRY(check_navigation_address_scope(connection, binding.step_run_id, url));
        // A repaired configuration comes before the snapshot taken for the step, and an empty
        // object stands in when neither is set.
        auto settings = TRY(store::query_row(
            connection, "SELECT COALESCE(repair_config_json,config_json_snapshot,'{}') FROM worker_step_runs WHERE id=?1",
            [](const store::Row& r) { return r.text(0); }, binding.step_run_id));
        std::string text = settings.value_or("{}");
        auto parsed = tovik::json::parse_or_discarded(text);
        // This fails before the row is marked, so settings that cannot be read do not use up the
        // navigation.
        if (parsed.is_discarded())
            return fail("The step settings are not valid JSON.");
        outcome = PostingReady{binding.run_id, binding.step_run_id, *binding.queue_item_id, binding.attempt_number,
                               json::to_text(parsed)};
    }
    // Marked in the same transaction as the step's completion, so a second report with the same
    // binding finds no 'bound' row and is NotApplicable.
    TRY(store::execute(connection, "UPDATE browser_navigation_attempts SET status='consumed' WHERE profile_id=?1",
                       profile_id));
    TRY(transaction.commit());
    // The hop count is not part of the database transaction, so it is dropped only after the
    // commit has succeeded.
    forget_navigation_hops(binding.navigation_id);
    return outcome;
}

}  // namespace tovik::browser
