#pragma once
// What ended a run that its own process could not write as failed (a disk that stayed full,
// memory that stayed short), kept beside the store for the later start whose repair fails
// it: that repair gives the run this reason rather than one that says Tovik closed. One
// small file a run, named by the run's id, in the ".run-end-notes" folder beside the store's
// real file (the data folder's own, unless its store is reached through a link); the repair
// removes it once the run stands failed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::runs {

// The folder of the notes of the store of the data folder `data_dir`.
std::filesystem::path run_end_notes_folder(const std::filesystem::path& data_dir);

// Leaves `reason` for the run `run_id`; false when it could not be written (an id that is
// no plain name writes nothing). Any thread; never throws.
bool leave_run_end_note(const std::filesystem::path& data_dir, std::string_view run_id, std::string_view reason);

// Names the note of the run `run_id`, which has just begun, in this process: what leaving it
// later needs is made now, so that memory that stays short once the run is under way still
// finds room to leave it (leave_kept_run_end_note). Any thread; never throws.
void keep_run_end_note_room(const std::filesystem::path& data_dir, std::string_view run_id) noexcept;

// Leaves `reason` as the note of the run `run_id`, named at its start, allocating nothing;
// false when the run's note was not named in this process (or no longer is) or could not
// be written. Any thread; never throws.
bool leave_kept_run_end_note(std::string_view run_id, std::string_view reason) noexcept;

// The reason left for the run, if any. Never throws.
std::optional<std::string> read_run_end_note(const std::filesystem::path& data_dir, std::string_view run_id);

// Removes the run's note, once its run stands failed. Never throws.
void remove_run_end_note(const std::filesystem::path& data_dir, std::string_view run_id);

// The ids of the runs that have a note (names that are no run id left out), in no order.
// Throws std::bad_alloc.
std::vector<std::string> run_end_note_ids(const std::filesystem::path& data_dir);

}  // namespace tovik::runs
