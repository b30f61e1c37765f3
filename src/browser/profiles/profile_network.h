#pragma once
// The network road of each browser profile's website data: one loopback proxy per profile,
// made on first use and kept for the process. While a run with declared websites holds
// the profile, or once the profile was held to public destinations, the proxy reaches
// public addresses only, checked after its own lookup at connection time; otherwise it
// passes connections through.

#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::browser {

// "http://127.0.0.1:{port}" of the profile's proxy. Fails with the system's text when it
// cannot listen. Any thread.
Result<std::string> profile_network_proxy(std::string_view profile_id);

// Whether the profile's connections must reach public addresses only: it was held to
// them, it has a browser scope, or the scope cannot be read (fail closed). Reads the store
// unless the profile was held, so it may wait out the busy timeout: the proxy asks it on a
// thread of its own, never on the one that serves the profile's connections.
bool profile_requires_public_destinations(std::string_view profile_id);

// Holds the profile's connections to public destinations for the rest of the process,
// for pages the system opens on addresses it did not get from the user (an employer's
// job page). Any thread.
void hold_profile_to_public_destinations(std::string_view profile_id);

}  // namespace tovik::browser
