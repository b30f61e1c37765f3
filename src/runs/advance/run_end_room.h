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

// The room for a run whose rows hold `row_bytes`: any write that ends a run writes its row
// and its worker's whole again (a long task's plan makes them megabytes), on pages new to
// the store, into the log and then into the store file as the log is copied there; so the
// room holds them twice, with their pages' overhead, beside the fixed part.
constexpr std::uintmax_t run_end_room_bytes(std::uintmax_t row_bytes) {
    return k_run_end_room_bytes + row_bytes * 5 / 2;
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

// Before the next run of worker `worker_id` is written: keep_run_end_room for the rows it
// will have (next_run_row_bytes), and where the room could not be held for rows so large
// that writing the run's end again needs more than the fixed part of the room, the start is
// refused with the store's text for a full disk: such a run would take the last of the disk
// and stand running with no room to end. A run of small rows always goes on (its end fits
// in what little a disk keeps). Memory that runs out fails with the memory sentence.
Result<> keep_room_to_end_next_run(store::Database& connection, const std::filesystem::path& data_dir,
                                   std::string_view worker_id);

// Once run `run_id` is written: keep_run_end_room for its rows as they are, and those of the
// other runs under way beside it (run_row_bytes), whose ends may need the room as well.
// Never throws, so that nothing here stops a run that stands running.
void keep_room_to_end_run(store::Database& connection, const std::filesystem::path& data_dir,
                          std::string_view run_id) noexcept;

// The bytes of the rows that the ends of run `run_id` and of every other run under way (in
// any process) write again: each run's own row and its worker's. Fails with the store's
// text.
Result<std::uintmax_t> run_row_bytes(store::Database& connection, std::string_view run_id);

// What the rows of the next run of worker `worker_id` will take, before that run is
// written: its worker's row and the larger of its last run's row and the active plan that
// the run will keep a copy of. Fails with the store's text.
Result<std::uintmax_t> next_run_row_bytes(store::Database& connection, std::string_view worker_id);

// Gives the room back to the disk; true when there was any to give (false too when another
// process gave it up first, whose room is then free as well). Never throws.
bool give_up_run_end_room(const std::filesystem::path& data_dir);

}  // namespace tovik::runs
