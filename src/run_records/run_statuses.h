#pragma once
// The status lists the owner's statements test with `status IN ...`, named once, and the
// sets of run and step run statuses that the transitions move rows from. The statuses
// themselves are records::run_statuses and records::step_run_statuses
// (records/runs/run_status.h).

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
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

// Every status a step run row can hold, in the order the sets of them list them.
inline constexpr std::array<std::string_view, 9> k_every_step_run_status = {
    records::step_run_statuses::queued,           records::step_run_statuses::running,
    records::step_run_statuses::waiting,          records::step_run_statuses::approval_required,
    records::step_run_statuses::waiting_for_child, records::step_run_statuses::iterating,
    records::step_run_statuses::completed,        records::step_run_statuses::skipped,
    records::step_run_statuses::failed};

namespace detail {
// Not constexpr on purpose: naming a status outside the set's list in a StatusSet calls it
// during constant evaluation, which stops the build at that line.
void unknown_status();
// "('a','b')": the statuses of `every` whose bits are set in `bits`, in the order of `every`.
std::string status_sql_list(std::span<const std::string_view> every, std::uint32_t bits);
}  // namespace detail

// A set of the statuses `k_every` lists, as a transition names the statuses it may move a
// row from. Built from the status words at compile time; a word that is not in the list
// does not compile.
template <const auto& k_every>
class StatusSet {
public:
    consteval StatusSet(std::initializer_list<std::string_view> statuses) {
        for (std::string_view status : statuses)
            m_bits |= bit_of(status);
    }

    constexpr bool contains(std::string_view status) const {
        for (std::size_t i = 0; i < k_every.size(); ++i)
            if (k_every[i] == status)
                return (m_bits & (1u << i)) != 0;
        return false;
    }

    constexpr StatusSet operator|(StatusSet other) const { return StatusSet(m_bits | other.m_bits); }
    // The statuses of this set that `other` does not hold.
    constexpr StatusSet operator-(StatusSet other) const { return StatusSet(m_bits & ~other.m_bits); }

    // The set as a statement's list, "('running','paused')", in the order of `k_every`.
    std::string sql_list() const { return detail::status_sql_list(k_every, m_bits); }

private:
    constexpr explicit StatusSet(std::uint32_t bits) : m_bits(bits) {}

    static consteval std::uint32_t bit_of(std::string_view status) {
        for (std::size_t i = 0; i < k_every.size(); ++i)
            if (k_every[i] == status)
                return 1u << i;
        detail::unknown_status();
        return 0;
    }

    std::uint32_t m_bits = 0;
};

// Run statuses and step run statuses.
using RunStatuses = StatusSet<k_every_run_status>;
using StepRunStatuses = StatusSet<k_every_step_run_status>;

// The runs that hold their worker: started and not ended.
inline constexpr RunStatuses k_live_runs = {records::run_statuses::running, records::run_statuses::paused,
                                            records::run_statuses::waiting, records::run_statuses::approval_required};
// The runs that have not ended: the live ones and a queued one.
inline constexpr RunStatuses k_unfinished_runs = k_live_runs | RunStatuses{records::run_statuses::queued};
// Whatever status the run holds.
inline constexpr RunStatuses k_any_run_status = k_unfinished_runs | RunStatuses{records::run_statuses::completed,
                                                                                records::run_statuses::failed,
                                                                                records::run_statuses::cancelled};

// The step runs that have not ended: every status but completed, skipped and failed.
inline constexpr StepRunStatuses k_unfinished_step_runs = {
    records::step_run_statuses::queued,           records::step_run_statuses::running,
    records::step_run_statuses::waiting,          records::step_run_statuses::approval_required,
    records::step_run_statuses::waiting_for_child, records::step_run_statuses::iterating};

// The step runs a review decides: waiting for a decision, or holding an earlier one that
// the person may still change. A step run that a stop skipped, or one still at work, is not
// among them.
inline constexpr StepRunStatuses k_reviewed_step_runs = {records::step_run_statuses::approval_required,
                                                         records::step_run_statuses::completed,
                                                         records::step_run_statuses::failed};

// Each step run status alone, as the transitions that move a step run from one status name it.
namespace step_runs {
inline constexpr StepRunStatuses queued = {records::step_run_statuses::queued};
inline constexpr StepRunStatuses running = {records::step_run_statuses::running};
inline constexpr StepRunStatuses waiting = {records::step_run_statuses::waiting};
inline constexpr StepRunStatuses approval_required = {records::step_run_statuses::approval_required};
inline constexpr StepRunStatuses waiting_for_child = {records::step_run_statuses::waiting_for_child};
inline constexpr StepRunStatuses iterating = {records::step_run_statuses::iterating};
inline constexpr StepRunStatuses completed = {records::step_run_statuses::completed};
inline constexpr StepRunStatuses skipped = {records::step_run_statuses::skipped};
inline constexpr StepRunStatuses failed = {records::step_run_statuses::failed};
}  // namespace step_runs

// True for the statuses of a run that has ended: completed, failed, cancelled.
constexpr bool is_ended_run_status(std::string_view status) {
    return status == records::run_statuses::completed || status == records::run_statuses::failed ||
           status == records::run_statuses::cancelled;
}

}  // namespace tovik::run_records
