#pragma once
// How every carrier of a run goes on through another program's hold on the store: a write
// of the run that such a hold kept out past the busy timeout wrote nothing, and is made
// again after a pause until it goes through, rather than ending the run with "database is
// locked". The validation run tries its step again here, in the call that carries it; a
// live run's advance is kept for the next try (live_run_advance.h), which the window's
// scheduler ticks make and a tool call makes itself, with the same pause and patience.

#include <chrono>
#include <thread>

#include "platform/termination_signals.h"
#include "support/result.h"

namespace tovik::runs {

// How long a carrier goes on trying again a run that other programs' holds keep stopping.
inline constexpr std::chrono::hours k_carrying_patience{1};
// The pause between two tries: each try itself waits for the store up to the busy timeout,
// so the carrier follows a hold's end within about this.
inline constexpr std::chrono::milliseconds k_retry_pause{250};

// Runs `write` (a write of a run that leaves nothing behind when it fails) until it no
// longer fails because another connection held the store, pausing k_retry_pause between
// tries, and answers its outcome; a busy failure is answered as it is once
// k_carrying_patience has passed or the process was asked to end. Any thread.
template <class Write>
auto carry_through_foreign_holds(Write&& write) -> decltype(write()) {
    const auto give_up_at = std::chrono::steady_clock::now() + k_carrying_patience;
    for (;;) {
        auto outcome = write();
        if (outcome || !outcome.error().is(ErrorKind::busy) || platform::termination_requested() ||
            std::chrono::steady_clock::now() >= give_up_at)
            return outcome;
        std::this_thread::sleep_for(k_retry_pause);
    }
}

}  // namespace tovik::runs
