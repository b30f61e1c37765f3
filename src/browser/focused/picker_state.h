#pragma once
// The element picker's one record of which pickers are open: one per browser profile, with
// a request id, a process-wide generation, the page document it is bound to, and 30
// seconds to become ready. Every page report is matched against it and ignored when it
// does not match. Nothing of it is stored; it ends with the process.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::browser {

// The view of an open picker that commands and events carry.
struct PickerRequest {
    std::string request_id;
    std::string mode;  // "add", "node" or "repair"
    std::uint64_t generation = 0;
    bool ready = false;
    bool operator==(const PickerRequest&) const = default;
};

// {"requestId","mode","generation","ready"} in that order.
std::string write_picker_request(const PickerRequest& request);

inline constexpr std::int64_t k_picker_ready_window_ms = 30000;

// The state itself; every operation is short and does no input or output. Callers hold
// the lock of lock_element_picker_state while they use the process's one instance.
class ElementPickerState {
public:
    PickerRequest open_picker(std::string_view profile_id, std::string_view mode, std::int64_t now_ms);
    std::optional<PickerRequest> active_picker_view(std::string_view profile_id) const;
    std::optional<PickerRequest> bind_picker_document(std::string_view profile_id, std::string_view document_id,
                                                      std::int64_t now_ms);
    std::optional<PickerRequest> mark_picker_ready(std::string_view profile_id, std::string_view request_id,
                                                   std::string_view document_id, std::int64_t now_ms);
    std::optional<PickerRequest> take_selected_picker(std::string_view profile_id, std::string_view request_id,
                                                      std::string_view document_id);
    std::optional<PickerRequest> take_cancelled_picker(std::string_view profile_id, std::string_view request_id,
                                                       const std::optional<std::string>& document_id);
    std::optional<PickerRequest> take_expired_picker(std::string_view profile_id, std::string_view request_id,
                                                     std::int64_t now_ms);
    bool is_latest_closed_picker_request(std::string_view profile_id, std::string_view request_id) const;
    // Fails with "Finish or cancel choosing the page target before starting or continuing
    // this run." while the profile has an open picker.
    Result<> ensure_no_active_page_picker(std::string_view profile_id) const;
    // Fails with the sentence of ensure_no_active_run_for_picking while a run of the
    // profile starts or changes (a PickerOpeningBlock of it lives): its store work is not
    // yet committed, so the store cannot tell yet.
    Result<> ensure_no_run_changing(std::string_view profile_id) const;
    // The count of PickerOpeningBlocks of the profile, which they keep.
    void add_changing_run(std::string_view profile_id);
    void remove_changing_run(std::string_view profile_id);

private:
    struct ActivePicker {
        PickerRequest view;
        std::optional<std::string> document_id;
        std::int64_t ready_deadline_ms = 0;
    };
    std::optional<PickerRequest> take(std::string_view profile_id);

    std::map<std::string, ActivePicker, std::less<>> m_active;
    // The runs starting or changing, by profile: how many blocks each has.
    std::map<std::string, int, std::less<>> m_changing_runs;
    std::map<std::string, std::string, std::less<>> m_latest_requests;
    std::uint64_t m_generation_counter = 0;
};

// Exclusive use of the process's picker state while it lives. A holder that leaves by an
// exception breaks the lock for the rest of the process.
class PickerLock {
public:
    PickerLock(PickerLock&& other) noexcept;
    PickerLock& operator=(PickerLock&&) = delete;
    ~PickerLock();
    ElementPickerState& state() { return *m_state; }

private:
    friend Result<PickerLock> lock_element_picker_state();
    PickerLock(std::unique_lock<std::mutex> lock, ElementPickerState& state);
    std::unique_lock<std::mutex> m_lock;
    ElementPickerState* m_state;
    int m_exceptions_at_start = 0;
};

// Fails with "The element picker is unavailable. Reopen Tovik and try again." once the lock
// is broken. The lock is held only for work on the state, never across store work: the
// main thread takes it too, and a transaction may wait seconds for another process.
Result<PickerLock> lock_element_picker_state();

enum class OpenPicker {
    allowed,  // a picker already open for the profile stays open
    refused,  // fail as ensure_no_active_page_picker does while one is open
};

// While it lives, no picker opens for its profile: a run start or a run control holds one
// across its store work, between its look at the open pickers and its commit, instead of
// the picker lock. Moving it moves the block.
class PickerOpeningBlock {
public:
    PickerOpeningBlock(PickerOpeningBlock&& other) noexcept;
    PickerOpeningBlock& operator=(PickerOpeningBlock&&) = delete;
    ~PickerOpeningBlock();

private:
    friend Result<PickerOpeningBlock> block_picker_opening(std::string_view profile_id, OpenPicker open);
    explicit PickerOpeningBlock(std::string profile_id) : m_profile_id(std::move(profile_id)) {}
    std::optional<std::string> m_profile_id;
};

// The block of `profile_id`, taken under the picker lock at once, with its look at the
// picker already open. Fails as lock_element_picker_state does.
Result<PickerOpeningBlock> block_picker_opening(std::string_view profile_id, OpenPicker open);

// Fails with "Stop the active run before choosing a page target. Failed steps can be
// repaired after the run needs attention." while a run bound to the profile is live.
Result<> ensure_no_active_run_for_picking(store::Database& connection, std::string_view profile_id);

}  // namespace tovik::browser
