#pragma once
// The review of a library version trial as the user interface receives it: the two
// workers, the versions, the signed release summary, the choices the user answers and
// the callable versions that call steps pin. The adoption builds it; this is its
// written form.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "records/task_calls/callable_types.h"
#include "records/engine/record_declaration.h"
#include "records/task_calls/task_interfaces.h"

namespace tovik::records {

// One side of a call step: the task it calls and the worker that runs it here.
struct CalledWorkerSummary {
    CallableVersionPin pin;
    std::string title;
    int64_t number = 0;  // the called version's number
    bool installed = false;  // the called worker still exists
    std::optional<std::string> worker_name;
    std::optional<std::string> profile_id;
    std::optional<std::string> profile;  // the browser profile's name
    bool local = false;  // every step of the called version passes the local settings check
    std::vector<InputBinding> inputs;
    std::string failure_behavior;
};

// Both sides of a call step; a side without the step holds none, written as null.
struct CalledWorkers {
    std::optional<CalledWorkerSummary> original;
    std::optional<CalledWorkerSummary> trial;
};

// One difference between the original and the trial that the user decides.
struct UpdateChoice {
    std::string key;
    std::string label;
    std::string original;  // the label of the option that keeps the original
    std::string trial;     // the label of the option that takes the trial
    std::optional<std::string> suggested;  // "original" or "trial"; none when both changed
    // Only on choices of call steps; the key is left out on the others.
    std::optional<CalledWorkers> called_workers;
};

struct VersionTrial {
    std::string digest;  // the review digest the adoption must be given back
    std::string source_id;
    std::string source_name;
    std::string trial_name;
    std::string schedule;  // the schedule types of the two workers
    std::string trial_schedule;
    int64_t from_version = 0;
    int64_t to_version = 0;
    // The signed release summary, a JSON object built by the adoption; null for a
    // package that is not hosted.
    nlohmann::json signed_release;
    std::vector<UpdateChoice> choices;
    // By version digest; the key is left out when no call step pins a version.
    std::map<std::string, Snapshot> called_versions;
};

const RecordSpec& record_spec(std::type_identity<CalledWorkerSummary>);
const RecordSpec& record_spec(std::type_identity<CalledWorkers>);
const RecordSpec& record_spec(std::type_identity<UpdateChoice>);
const RecordSpec& record_spec(std::type_identity<VersionTrial>);

}  // namespace tovik::records
