#pragma once
// Room kept on the disk for ending runs. A run writes as it goes; on a full disk the write
// that would end it failed can fail as the step's did, since the store's log has to grow for
// it, and the run would stand 'running' with nothing carrying it until a later start guessed
// that Tovik had closed. A file of fixed size beside the store holds that room: given up at
// such a moment, it lets the run's end be written, and it is taken again at a later start of
// a run once the disk has room.

#include <filesystem>

namespace tovik::runs {

// The file's size: many times what failing a run and its step run writes to the log.
inline constexpr std::uintmax_t k_run_end_room_bytes = 512 * 1024;

// The file that holds the room, in the data folder `data_dir`.
std::filesystem::path run_end_room_file(const std::filesystem::path& data_dir);

// Makes sure the room is held: the file is made, or grown back, to its size. A disk that
// has not that room leaves it as it is (the run goes on; its end may then find no room).
// Any thread, any process; never throws.
void keep_run_end_room(const std::filesystem::path& data_dir);

// Gives the room back to the disk; true when there was any to give. Never throws.
bool give_up_run_end_room(const std::filesystem::path& data_dir);

}  // namespace tovik::runs
