#pragma once
// Room kept on the disk for ending runs. A run writes as it goes; on a full disk the write
// that would end it failed can fail as the step's did, since the store's log has to grow for
// it, and the run would stand 'running' with nothing carrying it until a later start guessed
// that Tovik had closed. A file of fixed size beside the store holds that room: given up at
// such a moment, it lets the run's end be written, and it is taken again at a later start of
// a run once the disk has room.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The room's fixed part: many times what failing a run and its step run writes to the log.
inline constexpr std::uintmax_t k_run_end_room_bytes = 512 * 1024;

// The room for a run whose row holds `row_bytes`: any write that ends a run writes its row
// whole again into the log (a long task's plan snapshot makes it megabytes), so the room
// holds that row, with its pages' overhead, beside the fixed part.
constexpr std::uintmax_t run_end_room_bytes(std::uintmax_t row_bytes) {
    return k_run_end_room_bytes + row_bytes + row_bytes / 4;
}

// Free room a disk must have, beyond the room itself, before the room is made there: so
// that a short run which fits in what is free is never the one that making the room fails.
inline constexpr std::uintmax_t k_free_room_beside_run_end_room = 3 * k_run_end_room_bytes;

// The file that holds the room, in the data folder `data_dir`.
std::filesystem::path run_end_room_file(const std::filesystem::path& data_dir);

// Makes sure the room for a run whose row holds `row_bytes` is held: the file is made, or
// grown, to run_end_room_bytes(row_bytes), only while the disk has that and
// k_free_room_beside_run_end_room more free; a larger room already held stays. A disk with
// less leaves it as it is (the run goes on; its end may then find no room). Any thread,
// any process; never throws.
void keep_run_end_room(const std::filesystem::path& data_dir, std::uintmax_t row_bytes = 0);

// The bytes of the row of run `run_id` that its end writes again: its plan snapshot, by far
// its largest part. Fails with the store's text.
Result<std::uintmax_t> run_row_bytes(store::Database& connection, std::string_view run_id);

// Gives the room back to the disk; true when there was any to give (false too when another
// process gave it up first, whose room is then free as well). Never throws.
bool give_up_run_end_room(const std::filesystem::path& data_dir);

}  // namespace tovik::runs
