#pragma once
// The settings of a `wait_until` step and the instant at which a run waiting on it
// continues.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::steps {

enum class WaitMode { duration, date_time };

// What the settings wait for: a missing `waitMode` means a duration. Fails with "The wait
// configuration must be an object.", "Choose a supported wait mode." (not a text) or
// "Choose whether to wait for a duration or until a date and time" (another text). This is
// the first check of `parse_wait_config`, and all of it that holds whatever the time. Pure.
Result<WaitMode> read_wait_mode(const nlohmann::json& settings);

// The resume instant (milliseconds since the Unix epoch) for settings read at `now`:
// `waitMode` "duration" (the default) waits `durationMinutes` (default 60, a whole number
// from 1 to 525,600); "date_time" waits until `dateTime`, an RFC 3339 date and time with
// an offset or a local "%Y-%m-%dT%H:%M[:%S]" in the IANA zone `timezone` (or the
// computer's zone), which must occur exactly once there and lie after `now`. Failures are
// the sentences the user sees. Reads the zone database; any thread.
Result<int64_t> parse_wait_config(const nlohmann::json& settings, int64_t now);

// The resume instant of the `wait_until` step labelled `label` when a run starts it at
// `now`, or the sentence the run fails the step with: the label, " could not start: " and
// the sentence of `parse_wait_config`. The run engine starts its waits with it and an
// activation checks them with it, so a task is refused at activation exactly as its run
// would fail. Any thread.
Result<int64_t> start_wait_step(std::string_view label, const nlohmann::json& settings, int64_t now);

// "Choose a recognized time zone".
std::string unrecognized_time_zone_message();

}  // namespace tovik::steps
