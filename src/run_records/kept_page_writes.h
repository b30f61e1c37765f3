#pragma once
// The writes a run's page steps make that met a store another program held: an open's load
// report, a click's report and its record's settling, the note of a request the page sent
// after its action had reported, an approval's effects, a step's end by its time limit or
// by a failure of its page (browser/pane/time_limits.h). Each is kept with the pane it came
// from, in the order it came, and written in that order by the scheduler's next tick once
// the store is free; while a pane has writes kept, its later ones queue behind them, so that
// no write of a pane overtakes an earlier one.

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.h"

namespace tovik::platform::shell {
class AppHandle;
}

namespace tovik::run_records {

// A kept write, run on the blocking pool with the application's handle then.
using PageWrite = std::function<Result<>(const platform::shell::AppHandle&)>;

struct KeptPageWrite {
    std::string tag;  // what the write is for, as has_kept_page_write asks; may be empty
    PageWrite write;
};

// The tag of a kept report that ends step attempt `attempt_number` of step run
// `step_run_id` of run `run_id` in pane `pane` (a page step's report, an open's load report).
// The attempt's time limit, written in the pane's order, comes after it.
std::string page_report_tag(std::string_view pane, std::string_view run_id, std::string_view step_run_id,
                            std::int64_t attempt_number);

// Runs `write` now, unless pane `pane` has writes kept, and keeps it behind them when the
// pane has, or when it meets a busy store. Answers the write's failure of any other kind;
// success when it was written or kept. Any thread but the main one (the write waits on the
// store).
Result<> write_or_keep_page_write(const platform::shell::AppHandle& app, std::string_view pane, std::string tag,
                                  PageWrite write);

// Keeps `write` behind the pane's kept writes. Any thread.
void keep_page_write(std::string_view pane, std::string tag, PageWrite write);

// Whether a kept write carries `tag`. Any thread.
bool has_kept_page_write(std::string_view tag);

// Whether pane `pane` has writes kept. Any thread.
bool has_kept_page_writes(std::string_view pane);

// The panes with writes kept, each marked as being written from now on: until its writing
// ends, the pane's new writes are kept behind the others. Any thread.
std::vector<std::string> begin_writing_kept_page_writes();

// The next kept write of pane `pane`, which is being written, taken from its writes; none,
// and the pane's writing ends, when none is left. Any thread.
std::optional<KeptPageWrite> next_kept_page_write(std::string_view pane);

// The pane's writing stops, for the tick after, at `write` when given (it met a busy store
// again), which is put back first. Any thread.
void stop_writing_kept_page_writes(std::string_view pane, std::optional<KeptPageWrite> write);

}  // namespace tovik::run_records
