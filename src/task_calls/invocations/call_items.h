#pragma once
// Item lists crossing a task call with their provenance: down, the items a child step
// receives from the input its call froze; up, the named output of a settled call that a
// parent step connected to the call step receives. Reads only, on the caller's connection.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::task_calls {

// What a child step receives from its call.
struct CallValue {
    std::vector<nlohmann::json> items;
    std::string run_id;       // the child run
    std::string step_run_id;  // the child's step run
    nlohmann::json value;     // {"items", "itemProvenance", ..., "callInput"}
};

// The frozen call input of the child's step `step_id` under `input_key` as
// {"value", "inputName", "invocationId", "parentRunId", "provenance"}; nothing when the run
// is no child or its call froze no such input.
Result<std::optional<nlohmann::json>> load_child_injected_input(store::Database& connection,
                                                                std::string_view child_run_id,
                                                                std::string_view step_id, std::string_view input_key);

// The items the child's step run receives under `input_key`, related to the parent source
// step's items when the frozen provenance can be traced; nothing when the run is no child
// or its step has no frozen input under that key.
Result<std::optional<CallValue>> load_task_call_item_input(store::Database& connection, std::string_view run_id,
                                                           std::string_view step_run_id, std::string_view input_key);

// The value whose item list a step connected to the completed source step run receives:
// for a call step, its named output as the settled receipt and the pinned version declare
// it, with provenance traced to the child's source; for any other source the stored item
// list of "items", unchanged.
Result<nlohmann::json> reconcile_child_output(store::Database& connection, std::string_view run_id,
                                              std::string_view source_step_run_id, std::string_view output_key,
                                              const nlohmann::json& stored);

// `reconcile_child_output` for a source step run already read as completed in this run, of
// type `source_step_type`. An item list is answered as `stored` itself, moved rather than
// copied.
Result<nlohmann::json> reconcile_completed_source_output(store::Database& connection, std::string_view run_id,
                                                         std::string_view source_step_run_id,
                                                         std::string_view source_step_type,
                                                         std::string_view output_key, nlohmann::json stored);

}  // namespace tovik::task_calls
