/*
 * Keeps the open pickers, the latest request and the count of changing runs for each profile, all
 * behind one mutex. A picker is opened, optionally bound to a document, marked ready and finally
 * taken, and each step compares the request id, document or deadline it depends on before changing
 * anything. Pickers and run starts exclude each other through this state: an opening looks for
 * changing runs and a run's block is counted under the same lock. The store query covers runs that
 * are already committed.
 */
#include "browser/focused/picker_state.h"

#include <atomic>
#include <exception>
#include <limits>
#include <utility>

#include "json/writer.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"

namespace tovik::browser {

namespace {

// Adds the window without signed overflow: 1000 gives 31000, while a time within 30000 of the
// largest value gives the largest value.
std::int64_t ready_deadline(std::int64_t now_ms) {
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    return now_ms > largest - k_picker_ready_window_ms ? largest : now_ms + k_picker_ready_window_ms;
}

std::mutex g_picker_mutex;
ElementPickerState g_picker_state;          // guarded by g_picker_mutex
// Nothing here clears it once set, so every later lock_element_picker_state call in the process
// fails.
std::atomic<bool> g_picker_lock_broken{false};

constexpr const char* k_active_run_blocks_picking =
    "Stop the active run before choosing a page target. Failed steps can be repaired after the run needs "
    "attention.";

}  // namespace

std::string write_picker_request(const PickerRequest& request) {
    std::string out = "{\"requestId\":";
    json::write_string(out, request.request_id);
    out.append(",\"mode\":");
    json::write_string(out, request.mode);
    out.append(",\"generation\":").append(std::to_string(request.generation));
    out.append(",\"ready\":").append(request.ready ? "true" : "false").append("}");
    return out;
}

// Replaces any picker the profile already has, after which reports with the old request id match
// nothing. The generation counter is shared by all profiles and the first picker gets 1. The
// caller must have called ensure_no_run_changing under the same lock, as this does not check.
PickerRequest ElementPickerState::open_picker(std::string_view profile_id, std::string_view mode, std::int64_t now_ms) {
    ActivePicker picker;
    picker.view = {store::new_id("picker"), std::string(mode), ++m_generation_counter, false};
    picker.ready_deadline_ms = ready_deadline(now_ms);
    // This entry outlives the picker, which lets a closed request be told apart from one that a
    // newer request has followed.
    m_latest_requests.insert_or_assign(std::string(profile_id), picker.view.request_id);
    m_active.insert_or_assign(std::string(profile_id), picker);
    return picker.view;
}

std::optional<PickerRequest> ElementPickerState::active_picker_view(std::string_view profile_id) const {
    auto found = m_active.find(profile_id);
    return found == m_active.end() ? std::nullopt : std::optional<PickerRequest>(found->second.view);
}

std::optional<PickerRequest> ElementPickerState::bind_picker_document(std::string_view profile_id,
                                                                      std::string_view document_id,
                                                                      std::int64_t now_ms) {
    auto found = m_active.find(profile_id);
    if (found == m_active.end())
        return std::nullopt;
    ActivePicker& picker = found->second;
    // An unbound picker differs from every document, so the first binding comes through here as
    // well; binding the same document again changes nothing.
    if (picker.document_id != document_id) {
        picker.document_id = std::string(document_id);
        // Only a picker that had been ready gets a new window, so a page that keeps loading
        // documents cannot postpone the expiry. Opened at 0, the deadline is 30000 and a document
        // at 10000 leaves it there; once ready, another document at 50000 moves it to 80000. The
        // test must precede the clearing of ready below.
        if (picker.view.ready)
            picker.ready_deadline_ms = ready_deadline(now_ms);
        picker.view.ready = false;
    }
    return picker.view;
}

std::optional<PickerRequest> ElementPickerState::mark_picker_ready(std::string_view profile_id,
                                                                   std::string_view request_id,
                                                                   std::string_view document_id, std::int64_t now_ms) {
    auto found = m_active.find(profile_id);
    if (found == m_active.end())
        return std::nullopt;
    ActivePicker& picker = found->second;
    if (picker.view.request_id != request_id || document_id.empty() || document_id.size() > 128)
        return std::nullopt;
    // The deadline itself is already too late: with 30000, a report at 29999 counts and one at
    // 30000 does not. A picker that is already ready may report again at any time.
    if (!picker.view.ready && now_ms >= picker.ready_deadline_ms)
        return std::nullopt;
    // A picker armed without a document accepts whichever one reports first and is bound to it
    // below.
    if (picker.document_id && *picker.document_id != document_id)
        return std::nullopt;
    picker.document_id = std::string(document_id);
    picker.view.ready = true;
    return picker.view;
}

// The profile must have an open picker, since the lookup is not checked here; the callers test it
// first under the same lock. The view is copied before the erase destroys its entry.
std::optional<PickerRequest> ElementPickerState::take(std::string_view profile_id) {
    auto found = m_active.find(profile_id);
    PickerRequest view = found->second.view;
    m_active.erase(found);
    return view;
}

std::optional<PickerRequest> ElementPickerState::take_selected_picker(std::string_view profile_id,
                                                                      std::string_view request_id,
                                                                      std::string_view document_id) {
    auto found = m_active.find(profile_id);
    if (found == m_active.end() || found->second.view.request_id != request_id || !found->second.view.ready ||
        found->second.document_id != document_id)
        return std::nullopt;
    return take(profile_id);
}

std::optional<PickerRequest> ElementPickerState::take_cancelled_picker(std::string_view profile_id,
                                                                       std::string_view request_id,
                                                                       const std::optional<std::string>& document_id) {
    auto found = m_active.find(profile_id);
    if (found == m_active.end() || found->second.view.request_id != request_id)
        return std::nullopt;
    // An unbound picker does not match a given document; without one, the binding is ignored.
    if (document_id && found->second.document_id != document_id)
        return std::nullopt;
    return take(profile_id);
}

std::optional<PickerRequest> ElementPickerState::take_expired_picker(std::string_view profile_id,
                                                                     std::string_view request_id, std::int64_t now_ms) {
    // The deadline test mirrors mark_picker_ready: from the moment readiness is refused, expiry is
    // accepted, so no instant falls between them.
    auto found = m_active.find(profile_id);
    if (found == m_active.end() || found->second.view.request_id != request_id || found->second.view.ready ||
        now_ms < found->second.ready_deadline_ms)
        return std::nullopt;
    return take(profile_id);
}

bool ElementPickerState::is_latest_closed_picker_request(std::string_view profile_id,
                                                         std::string_view request_id) const {
    // Any open picker of the profile gives false, even the named one, so the request must be taken
    // before this is asked.
    if (m_active.contains(profile_id))
        return false;
    auto latest = m_latest_requests.find(profile_id);
    return latest != m_latest_requests.end() && latest->second == request_id;
}

Result<> ElementPickerState::ensure_no_active_page_picker(std::string_view profile_id) const {
    if (m_active.contains(profile_id))
        return fail("Finish or cancel choosing the page target before starting or continuing this run.");
    return {};
}

Result<> ElementPickerState::ensure_no_run_changing(std::string_view profile_id) const {
    if (m_changing_runs.contains(profile_id))
        return fail(k_active_run_blocks_picking);
    return {};
}

void ElementPickerState::add_changing_run(std::string_view profile_id) {
    // A missing entry starts at 0. Two blocks make 2, and releasing one leaves 1, so the profile
    // stays blocked until both are gone.
    ++m_changing_runs[std::string(profile_id)];
}

void ElementPickerState::remove_changing_run(std::string_view profile_id) {
    auto found = m_changing_runs.find(profile_id);
    // The entry must go at 0, because ensure_no_run_changing tests for its presence and not its
    // count.
    if (found != m_changing_runs.end() && --found->second == 0)
        m_changing_runs.erase(found);
}

// Remembers how many exceptions were already in flight, so a lock taken and released normally
// during some other unwinding does not count as broken.
PickerLock::PickerLock(std::unique_lock<std::mutex> lock, ElementPickerState& state)
    : m_lock(std::move(lock)), m_state(&state), m_exceptions_at_start(std::uncaught_exceptions()) {}

// The source no longer owns the mutex, so its destructor cannot mark the lock broken.
PickerLock::PickerLock(PickerLock&& other) noexcept
    : m_lock(std::move(other.m_lock)), m_state(other.m_state), m_exceptions_at_start(other.m_exceptions_at_start) {}

// The members are destroyed after this body, so the flag is set before the mutex is released and
// the next holder sees it.
PickerLock::~PickerLock() {
    // A holder unwound by an exception may have left the state half changed.
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_exceptions_at_start)
        g_picker_lock_broken = true;
}

Result<PickerLock> lock_element_picker_state() {
    std::unique_lock lock(g_picker_mutex);
    // Tested after the mutex is acquired, so a holder that broke the state while this call waited
    // is noticed.
    if (g_picker_lock_broken)
        return fail("The element picker is unavailable. Reopen Tovik and try again.");
    return PickerLock(std::move(lock), g_picker_state);
}

Result<> ensure_no_active_run_for_picking(store::Database& connection, std::string_view profile_id) {
    // The inner join ignores a runtime row whose run no longer exists, and a run in a status
    // outside this list does not block picking.
    bool active = TRY(store::query_bool(connection,
                                        "SELECT EXISTS(SELECT 1 FROM browser_runtime_state b JOIN worker_runs r ON "
                                        "r.id=b.run_id WHERE b.profile_id=?1 AND r.status IN "
                                        "('running','paused','waiting','approval_required'))",
                                        profile_id));
    if (active)
        return fail(k_active_run_blocks_picking);
    return {};
}

Result<PickerOpeningBlock> block_picker_opening(std::string_view profile_id, OpenPicker open) {
    // The look at the open picker and the counting happen under one lock, so no picker can open
    // between them.
    auto lock = TRY(lock_element_picker_state());
    if (open == OpenPicker::refused)
        TRY(lock.state().ensure_no_active_page_picker(profile_id));
    lock.state().add_changing_run(profile_id);
    return PickerOpeningBlock(std::string(profile_id));
}

// Moving an optional leaves the source engaged, so it is emptied explicitly; otherwise both
// destructors would lower the count. An emptied block also returns before touching the mutex,
// which matters for one destroyed while the picker lock is held.
PickerOpeningBlock::PickerOpeningBlock(PickerOpeningBlock&& other) noexcept
    : m_profile_id(std::exchange(other.m_profile_id, std::nullopt)) {}

// A block that still has its profile must not be destroyed by a thread holding a PickerLock, as it
// takes the same non-recursive mutex.
PickerOpeningBlock::~PickerOpeningBlock() {
    if (!m_profile_id)
        return;
    // Taken without the broken check: a block is always let go.
    std::lock_guard lock(g_picker_mutex);
    g_picker_state.remove_changing_run(*m_profile_id);
}

}  // namespace tovik::browser
