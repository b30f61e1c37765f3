#pragma once
// The portable pack document ("tovik-pack.json"): writing it from a pack's member
// releases, and reading one someone gave the user, every member screened as the task
// package it claims to be and bound to its recorded fingerprint.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "library/saved_release.h"
#include "records/marketplace/release_records.h"
#include "support/result.h"

namespace tovik::library {

// The largest pack document that is written or read, in bytes.
inline constexpr size_t k_pack_file_limit = 1'048'576;

// The most member tasks a pack document that is written or read holds.
inline constexpr size_t k_pack_most_members = 25;

// The only format tag a pack document may carry.
inline constexpr std::string_view k_pack_format = "tovik-task-pack-v1";

// The compact text of `pack`, members written with `version`, `sha256` and `packageJson`
// in that order. No limit applies here: a pack is installed from the store whatever its
// size, and only a file leaving Tovik must fit `k_pack_file_limit` and
// `k_pack_most_members` (its writer checks).
std::string build_portable_task_pack(const records::PortablePack& pack);

// The refusal of a task export chosen where a pack file is asked for.
inline constexpr std::string_view k_task_export_message =
    "This file is a private task export, not a pack file. Private task exports are for creator review.";

// A pack document read back: the document, each member's checked task with its
// fingerprint (in member order) and the SHA-256 of the whole text.
struct InspectedPack {
    records::PortablePack pack;
    std::vector<SavedRelease> tasks;
    std::string digest;
};

// Reads `raw` as a pack document. The size is checked before anything is parsed: over
// the limit fails with "Choose a pack file of 1 MiB or less."; a text that is not a pack
// document fails with "The pack file is unreadable." (one task's export with
// `k_task_export_message`), another format tag with "This pack
// file uses an unsupported format.", fewer than 2 or more than 25 members with "A pack
// file must hold 2 to 25 tasks.", a member of version 0 or whose `sha256` is not the
// digest of its `packageJson` with "An included task differs from its recorded
// fingerprint or has an invalid version.", the same package twice with "A pack cannot
// include the same task twice.", and a member package that fails its reading or screening
// with that sentence (`read_portable_marketplace_task`). Pure; any thread.
Result<InspectedPack> inspect_portable_pack(std::string_view raw);

}  // namespace tovik::library
