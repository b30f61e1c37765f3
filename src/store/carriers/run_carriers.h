#pragma once
// Which process carries a live run. The program, tovik-invoke and the agent server may all
// hold one store, and each carries the runs it executes: the statement that makes a run
// 'running' records the carrier id of the process writing it in the run's row, and that
// process holds its mark (platform/process_marks.h) in the ".run-carriers" folder beside
// the store for the rest of its life. The repairs of interrupted work take only the runs,
// and the claims of campaign task runs, whose carrier has ended.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::store {

// This process's carrier id for writes on the store that `connection` is open on, holding
// its mark beside that store from the first call on (a connection to no file gets the id
// alone). Fails with the folder's or the lock's sentence. Any thread.
Result<std::string> this_process_carrier(const Database& connection);

// The folder of the carriers' marks of the store `connection` is open on.
std::filesystem::path carrier_folder(const Database& connection);

// When a repair of interrupted work runs. At the start of the process that owns the store,
// a run or claim that records no carrier (written by a build that recorded none) is taken
// for interrupted, as such builds took every one; a repair later in that process's life
// leaves those to the next start.
enum class RepairTime { start, later };

// Whether the carriers that one repair meets are gone, each asked of the system once.
class CarrierCheck {
public:
    CarrierCheck(const Database& connection, RepairTime time);

    // True when the process recorded as `carrier` has ended (or the record names no
    // process); false while it lives, for this process, and when its state cannot be told.
    // No carrier at all is gone at the start only.
    bool is_gone(const std::optional<std::string>& carrier);

    RepairTime time() const { return m_time; }

private:
    std::filesystem::path m_folder;
    RepairTime m_time;
    std::map<std::string, bool, std::less<>> m_known;
};

}  // namespace tovik::store
