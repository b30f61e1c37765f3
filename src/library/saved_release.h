#pragma once
// Reading the text of a saved library release back as the task it shares, with the
// release's fingerprint.

#include <string>
#include <string_view>

#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::library {

struct SavedRelease {
    records::PortableMarketplaceTask task;
    std::string fingerprint;  // lowercase hex SHA-256 of the exact text read
};

// The task of a release text, checked as a package and, for a task without children,
// its plan in the adapting mode without reusable calls. Fails with "This library release
// is unreadable.", "This release contains a private reference or secret and cannot be
// installed.", "This release uses an unsupported format.", the package check's sentence
// or the plan check's sentence. Pure; any thread.
Result<SavedRelease> read_portable_marketplace_task(std::string_view text);

}  // namespace tovik::library
