#pragma once
// The time zone the computer's clock is read in, as every program of the session reads it:
// the zone that TZ names where it names one of the zone database, else /etc/localtime. The
// window's pages (the engine's own clock) follow TZ, so a time that the program writes into a
// sentence follows it too.

#include "support/result.h"
#include "support/time_zones.h"

namespace tovik::platform {

// The zone of TZ ("Europe/Berlin", ":Europe/Berlin" or a path under the zone database's folder)
// when it names a zone of the database; otherwise the zone /etc/localtime names. A failure is
// the sentence of `support::local_time_zone`. Any thread.
Result<support::TimeZone> computer_time_zone();

}  // namespace tovik::platform
