#pragma once
// The fingerprint of a task package: what names its exact instructions wherever the
// package travels. Pure; any thread.

#include <string>

#include "records/marketplace/portable_task.h"

namespace tovik::library {

// The lower-case hexadecimal SHA-256 (64 characters) of the package's compact text as
// `serialize_portable_marketplace_task` writes it.
std::string portable_task_digest(const records::PortableMarketplaceTask& task);

}  // namespace tovik::library
