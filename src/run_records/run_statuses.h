#pragma once
// The status lists the owner's statements test with `status IN ...`, named once, and the
// sets of run statuses that the run transitions move runs from. The run statuses themselves
// are records::run_statuses (records/runs/run_status.h).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "records/runs/run_status.h"

namespace tovik::run_records {

// A live run has started and not ended: it holds its worker and may still write. A macro so
// that statements join it into their text at compile time.
#define TOVIK_LIVE_RUN_STATUSES "('running','paused','waiting','approval_required')"
inline constexpr std::string_view k_live_run_statuses = TOVIK_LIVE_RUN_STATUSES;

// Every status a run row can hold, in the order the sets below list them.
inline constexpr std::array<std::string_view, 8> k_every_run_status = {
    records::run_statuses::queued,    records::run_statuses::running,
    records::run_statuses::waiting,   records::run_statuses::paused,
    records::run_statuses::approval_required, records::run_statuses::completed,
    records::run_statuses::failed,    records::run_statuses::cancelled};

namespace detail {
// Not constexpr on purpose: naming a status outside k_every_run_status in a RunStatuses
// calls it during constant evaluation, which stops the build at that line.
void unknown_run_status();
}  // namespace detail

// A set of run statuses, as a transition names the statuses it may move a run from. Built
// from the status words at compile time; a word that is no run status does not compile.
class RunStatuses {
public:
    consteval RunStatuses(std::initializer_list<std::string_view> statuses) {
        for (std::string_view status : statuses)
            m_bits |= bit_of(status);
    }

    constexpr bool contains(std::string_view status) const {
        for (std::size_t i = 0; i < k_every_run_status.size(); ++i)
            if (k_every_run_status[i] == status)
                return (m_bits & (1u << i)) != 0;
        return false;
    }

    constexpr RunStatuses operator|(RunStatuses other) const { return RunStatuses(m_bits | other.m_bits); }

    // The set as a statement's list, "('running','paused')", in the order of k_every_run_status.
    std::string sql_list() const;

private:
    constexpr explicit RunStatuses(std::uint32_t bits) : m_bits(bits) {}

    static consteval std::uint32_t bit_of(std::string_view status) {
        for (std::size_t i = 0; i < k_every_run_status.size(); ++i)
            if (k_every_run_status[i] == status)
                return 1u << i;
        detail::unknown_run_status();
        return 0;
    }

    std::uint32_t m_bits = 0;
};

// The runs that hold their worker: started and not ended.
inline constexpr RunStatuses k_live_runs = {records::run_statuses::running, records::run_statuses::paused,
                                            records::run_statuses::waiting, records::run_statuses::approval_required};
// The runs that have not ended: the live ones and a queued one.
inline constexpr RunStatuses k_unfinished_runs = k_live_runs | RunStatuses{records::run_statuses::queued};
// Whatever status the run holds.
inline constexpr RunStatuses k_any_run_status = k_unfinished_runs | RunStatuses{records::run_statuses::completed,
                                                                                records::run_statuses::failed,
                                                                                records::run_statuses::cancelled};

// True for the statuses of a run that has ended: completed, failed, cancelled.
constexpr bool is_ended_run_status(std::string_view status) {
    return status == records::run_statuses::completed || status == records::run_statuses::failed ||
           status == records::run_statuses::cancelled;
}

}  // namespace tovik::run_records
