/*
 * Keeps one row per attempt of a page action and moves it forward by guarded updates: written as
 * about to be made, settled once, then perhaps given a later reach or a landing address. The order
 * of calls is held by the WHERE clauses, so a call that comes too early or too late changes no row
 * and answers false. The readers find the current page by row id, starting at the run's last
 * opening, and judge each row by its stored state and reach. No function here opens a transaction,
 * so several calls become one unit only inside the caller's.
 */
#include "run_records/page_action_records.h"

#include <string>

#include "records/workers/step_type.h"
#include "run_records/owner_statement.h"
#include "store/carriers/run_carriers.h"
#include "store/sqlite/statement.h"

namespace tovik::run_records {

namespace {

using detail::write;

// These words are stored in the rows and compared in the guards below, so they must stay as they
// are: a row holding an older spelling would be read back as about to be made.
constexpr std::string_view k_about_to_be_made = "about_to_be_made";
constexpr std::string_view k_made = "made";
constexpr std::string_view k_not_made = "not_made";

std::string_view state_text(PageActionState state) {
    switch (state) {
    case PageActionState::made:
        return k_made;
    case PageActionState::not_made:
        return k_not_made;
    case PageActionState::about_to_be_made:
        break;
    }
    return k_about_to_be_made;
}

// The one spelling of each reach, for both directions: website_reach_from_text searches through
// these words. A new reach needs a case here and a place in that function's list, or it would be
// stored as "nothing" or read back as none.
std::string_view reach_text(WebsiteReach reach) {
    switch (reach) {
    case WebsiteReach::request:
        return "request";
    case WebsiteReach::navigation:
        return "navigation";
    case WebsiteReach::address:
        return "address";
    case WebsiteReach::form:
        return "form";
    case WebsiteReach::possible_request:
        return "possible_request";
    case WebsiteReach::nothing:
        break;
    }
    return "nothing";
}

// A state the store holds that this build does not know is read as about to be made: the
// reading that never takes an action for one that stayed on its page.
PageActionState state_from_text(std::string_view text) {
    if (text == k_made)
        return PageActionState::made;
    if (text == k_not_made)
        return PageActionState::not_made;
    return PageActionState::about_to_be_made;
}

// read_record_row takes these columns by position, 0 to 9, so the two change together. A query
// using them must name its tables p, s and t. The label is the one kept with the step run, else
// the step's present one, else the step type.
constexpr std::string_view k_record_columns =
    "p.worker_step_run_id,p.attempt_number,p.step_type,COALESCE(s.label_snapshot,t.label,p.step_type),"
    "COALESCE(p.page_url,''),p.carrier_id,p.state,p.reached,p.reached_url,p.page_ended_at IS NOT NULL";

// The first record of the page run ?1 holds now: the page begins at the last opening
// (step type ?2) handed, none: at the run's first record.
constexpr std::string_view k_current_page_start =
    "COALESCE((SELECT MAX(o.id) FROM page_action_records o WHERE o.worker_run_id=?1 AND o.step_type=?2),0)";

Result<PageActionRecord> read_record_row(const store::Row& row) {
    PageActionRecord record;
    record.step_run_id = TRY(row.text(0));
    record.attempt_number = TRY(row.integer(1));
    record.step_type = TRY(row.text(2));
    record.label = TRY(row.text(3));
    record.page_url = TRY(row.text(4));
    record.carrier = TRY(row.optional_text(5));
    record.state = state_from_text(TRY(row.text(6)));
    // A reach text this build does not know leaves the reach empty, as a NULL does;
    // may_have_reached_website then counts a made action as one that reached.
    if (auto reached = TRY(row.optional_text(7)))
        record.reach = website_reach_from_text(*reached);
    record.reached_url = TRY(row.optional_text(8));
    record.page_ended = TRY(row.integer(9)) != 0;
    return record;
}

}  // namespace

bool is_page_opening(const PageActionRecord& record) {
    return record.step_type == records::step_types::open_page.id();
}

bool may_have_reached_website(const PageActionRecord& record) {
    // Asked before the state, so that an opening still about to be made is not taken for an action
    // without an answer.
    if (is_page_opening(record))
        return false;
    switch (record.state) {
    case PageActionState::not_made:
        return false;
    case PageActionState::made:
        // A made action whose reach is unknown to this build is taken as one that reached.
        return record.reach != WebsiteReach::nothing;
    case PageActionState::about_to_be_made:
        break;
    }
    return true;
}

// For a made action this differs from may_have_reached_website in possible_request alone; an
// action still about to be made passes there and fails here.
bool surely_reached_website(const PageActionRecord& record) {
    return record.state == PageActionState::made && may_have_reached_website(record) &&
           record.reach != WebsiteReach::possible_request;
}

std::optional<WebsiteReach> website_reach_from_text(std::string_view text) {
    for (WebsiteReach reach : {WebsiteReach::nothing, WebsiteReach::request, WebsiteReach::address,
                               WebsiteReach::form, WebsiteReach::navigation, WebsiteReach::possible_request})
        if (text == reach_text(reach))
            return reach;
    return std::nullopt;
}

Result<> note_page_action_about_to_be_made(store::Database& connection, const PageActionHanding& handing) {
    // Read before the write, so that a failure to name the carrier leaves the record untouched.
    const std::string carrier = TRY(store::this_process_carrier(connection));
    // A step run and attempt number have one row. Handing the same attempt again updates that row
    // and keeps its id, and so its place in the order by id; a new attempt number gets a new row
    // with a later place.
    TRY(write(connection,
              "INSERT INTO page_action_records(worker_run_id,worker_step_run_id,attempt_number,step_type,page_url,"
              "carrier_id,state,reached,handed_at,settled_at) VALUES(?1,?2,?3,?4,?5,?6,?7,NULL,?8,NULL) "
              "ON CONFLICT(worker_step_run_id,attempt_number) DO UPDATE SET step_type=excluded.step_type,"
              "page_url=excluded.page_url,carrier_id=excluded.carrier_id,state=excluded.state,reached=NULL,"
              "handed_at=excluded.handed_at,settled_at=NULL",
              handing.run_id, handing.step_run_id, handing.attempt_number, handing.step_type, handing.page_url,
              carrier, k_about_to_be_made, handing.at));
    return {};
}

Result<bool> note_page_action_settled(store::Database& connection, std::string_view step_run_id,
                                      std::int64_t attempt_number, PageActionState state,
                                      std::optional<WebsiteReach> reach, std::int64_t at) {
    std::optional<std::string_view> reached;
    if (reach)
        reached = reach_text(*reach);
    // The guard on the state lets the first settling stand: a second one for the same attempt
    // matches no row and answers false, whatever it reports.
    return TRY(write(connection,
                     "UPDATE page_action_records SET state=?3,reached=?4,settled_at=?5 WHERE worker_step_run_id=?1 "
                     "AND attempt_number=?2 AND state=?6",
                     step_run_id, attempt_number, state_text(state), reached, at, k_about_to_be_made)) > 0;
}

Result<bool> note_page_action_request_after(store::Database& connection, std::string_view step_run_id,
                                            std::int64_t attempt_number, WebsiteReach reach, std::int64_t at) {
    // Matches a made action whose reach is still "nothing". After possible_request has been noted,
    // for example, a later call with request finds no such row and answers false, so the first
    // later request stands.
    return TRY(write(connection,
                     "UPDATE page_action_records SET reached=?3,settled_at=?4 WHERE worker_step_run_id=?1 AND "
                     "attempt_number=?2 AND state=?5 AND reached=?6",
                     step_run_id, attempt_number, reach_text(reach), at, k_made,
                     reach_text(WebsiteReach::nothing))) > 0;
}

Result<bool> note_page_action_landed(store::Database& connection, std::string_view run_id, std::string_view url) {
    // The latest row is picked before its type is looked at: when a text entry follows the click,
    // the landing is not put down to the older click. A click made with a plain request is passed
    // over too, and a landing already noted is not replaced.
    return TRY(write(connection,
                     "UPDATE page_action_records SET reached_url=?2 WHERE id=(SELECT MAX(id) FROM page_action_records "
                     "WHERE worker_run_id=?1) AND step_type=?3 AND reached_url IS NULL AND (reached IN (?4,?6,?7) OR "
                     "state=?5)",
                     run_id, url, records::step_types::click.id(), reach_text(WebsiteReach::navigation),
                     k_about_to_be_made, reach_text(WebsiteReach::form), reach_text(WebsiteReach::address))) > 0;
}

Result<std::int64_t> note_page_ended(store::Database& connection, std::string_view run_id, std::int64_t at) {
    // The earlier attempts of the page's step runs are marked too: they were made on it, and
    // no reader takes them for the step run's latest.
    return write(connection,
                 "UPDATE page_action_records SET page_ended_at=?3 WHERE worker_run_id=?1 AND page_ended_at IS NULL "
                 "AND id>=" + std::string(k_current_page_start),
                 run_id, records::step_types::open_page.id(), at);
}

Result<std::int64_t> clear_page_ended(store::Database& connection, std::string_view run_id) {
    // Clears the marks of the whole run, not just those from the last opening on, so earlier pages
    // of the run lose theirs as well.
    return write(connection,
                 "UPDATE page_action_records SET page_ended_at=NULL WHERE worker_run_id=?1 AND page_ended_at IS NOT "
                 "NULL",
                 run_id);
}

// With openings at ids 4 and 9, the page starts at 9 and rows 5 to 8 are left out. If a step run
// has attempt 1 at id 10 and attempt 2 at id 12, only row 12 is listed. The left joins keep a
// record whose step run or step no longer exists.
Result<std::vector<PageActionRecord>> read_actions_on_current_page(store::Database& connection,
                                                                   std::string_view run_id) {
    // The latest attempt of each step run stands for it.
    static const std::string sql =
        "SELECT " + std::string(k_record_columns) +
        " FROM page_action_records p LEFT JOIN worker_step_runs s ON s.id=p.worker_step_run_id "
        "LEFT JOIN worker_steps t ON t.id=s.worker_step_id "
        "WHERE p.worker_run_id=?1 AND p.id>=" + std::string(k_current_page_start) +
        " AND p.attempt_number=(SELECT MAX(l.attempt_number) FROM "
        "page_action_records l WHERE l.worker_step_run_id=p.worker_step_run_id) ORDER BY p.id";
    store::Statement statement = TRY(connection.prepare(sql));
    // The second value is used inside k_current_page_start, which expects the run as ?1 and the
    // opening's step type as ?2.
    TRY(statement.bind_all(run_id, records::step_types::open_page.id()));
    return store::list_rows(statement, read_record_row);
}

Result<std::optional<std::string>> read_task_page_instead_of(store::Database& connection, std::string_view run_id,
                                                              std::string_view address) {
    const auto on_page = TRY(read_actions_on_current_page(connection, run_id));
    // The first record is the opening when the page has one, else the earliest action, whose
    // page_url is the page it was handed to. If a form sent from page A led to B, asking for B
    // gives A; had the click reached B by address, the answer would be none. A click with no reach
    // recorded counts like the form.
    for (const PageActionRecord& record : on_page)
        if (!is_page_opening(record) && record.reached_url == address && !on_page.front().page_url.empty() &&
            record.reach != WebsiteReach::address)
            return std::optional<std::string>(on_page.front().page_url);
    return std::optional<std::string>{};
}

Result<std::vector<PageActionRecord>> read_earlier_attempts(store::Database& connection, std::string_view step_run_id,
                                                            std::int64_t attempt_number) {
    // Not bound to the current page: attempts made before the last opening are listed too. For
    // attempt 3 the answer is attempts 1 and 2, as far as they have records; for attempt 1 it is
    // an empty list.
    static const std::string sql =
        "SELECT " + std::string(k_record_columns) +
        " FROM page_action_records p LEFT JOIN worker_step_runs s ON s.id=p.worker_step_run_id "
        "LEFT JOIN worker_steps t ON t.id=s.worker_step_id "
        "WHERE p.worker_step_run_id=?1 AND p.attempt_number<?2 ORDER BY p.attempt_number";
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(step_run_id, attempt_number));
    return store::list_rows(statement, read_record_row);
}

}  // namespace tovik::run_records
