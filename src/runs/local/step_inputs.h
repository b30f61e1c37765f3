#pragma once
// Where an item step of a run takes its items: the saved connection frozen into its step
// run's contract, or else the nearest preceding collection or processing step of the run.
// Reads only, on the caller's connection.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "items/operations/item_lists.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::runs {

// The plan step id of the step run's single item source, or nothing when it needs none;
// malformed or ambiguous connections give their sentences. Inside a StepInputLook that
// read the step run's items, answered from that read.
Result<std::optional<std::string>> load_step_run_input_connections(store::Database& connection,
                                                                   std::string_view run_id,
                                                                   std::string_view step_run_id);

// The JSON value that holds the step's items (an array, or an object with an `items` array),
// or nothing when no item input exists for the step (no preceding item step, or a connected
// source outside an isolated test's range). Inside a StepInputLook on the calling thread,
// the step run whose items it read first is answered that read once more (which hands the
// read items over), and read again after that.
Result<std::optional<nlohmann::json>> load_preceding_step_items(store::Database& connection, std::string_view run_id,
                                                                std::string_view step_run_id);

// One read of a step run's preceding items for as long as it lives on its thread: a live
// step reads them to work on them and again as its completion records where its items came
// from, and the steps they came from are settled by then, so they are read once for both;
// the source its frozen contract names, read with them, is answered from it too.
// Kept is the first step run read inside it; the items of others are read as they would be
// without it. Must end on the thread that made it, in reverse order of making.
class StepInputLook {
public:
    StepInputLook();
    StepInputLook(const StepInputLook&) = delete;
    StepInputLook& operator=(const StepInputLook&) = delete;
    ~StepInputLook();

    struct Kept;

private:
    friend Result<std::optional<nlohmann::json>> load_preceding_step_items(store::Database&, std::string_view,
                                                                           std::string_view);
    friend Result<std::optional<std::string>> load_step_run_input_connections(store::Database&, std::string_view,
                                                                              std::string_view);
    StepInputLook* m_outer;
    std::unique_ptr<Kept> m_kept;
};

// For an isolated test whose source lies outside the tested range: the newest stored output
// of the step's source in an earlier completed live or campaign run of the same task
// version (its connected source, else its nearest preceding item step). "No completed run
// of this task version has input for this test. Run the preceding steps first." when none
// exists; an output that is not an item list gives the saved-input sentences.
Result<nlohmann::json> load_prior_step_outputs_for_test(store::Database& connection, std::string_view run_id,
                                                        std::string_view step_run_id);

// For the run of an isolated test being made: each of its step runs that works on items it
// gathers itself (a local item operation or a condition) and finds none in the run has them
// in an earlier completed run, as load_prior_step_outputs_for_test reads them when the step
// runs; else that function's sentence. Checked before the run is committed, a test that
// could only fail for want of input is refused without leaving a run behind.
Result<> check_isolated_test_input(store::Database& connection, std::string_view run_id);

// The item lists of the same source in at most `limit` earlier completed live or campaign
// runs of the same task version, newest first (empty when there is none); the first
// stored output that is no item list fails with the saved-input sentences.
Result<std::vector<items::ItemList>> load_prior_step_item_lists(store::Database& connection, std::string_view run_id,
                                                                std::string_view step_run_id, std::int64_t limit);

}  // namespace tovik::runs
