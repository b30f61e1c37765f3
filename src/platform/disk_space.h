#pragma once
// How much room is left on the file system that holds a folder, as an ordinary user may
// fill it (the blocks kept back for the administrator are not counted).

#include <cstdint>
#include <filesystem>

#include "support/result.h"

namespace tovik::platform {

// The bytes that files may still take on the file system of `path` (which must exist).
// Fails with a sentence carrying the system's text ("Could not inspect {path}: ...").
// Any thread.
Result<std::uint64_t> available_disk_bytes(const std::filesystem::path& path);

}  // namespace tovik::platform
