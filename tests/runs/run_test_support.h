#pragma once
// The runs tests' store: the workers' fixture with the run engine's commands beside the
// workers' own, and a short form of the state a test compares.

#include "runs/commands.h"
#include "workers/worker_test_support.h"

namespace tovik::runs::testing {

class RunStore : public workers::testing::WorkerStore {
protected:
    RunStore() {
        register_commands(table);
    }

    // "status [error]" of every row the query names, in its order, joined by " | ".
    std::string rows(std::string_view query) {
        return text("SELECT group_concat(line, ' | ') FROM (" + std::string(query) + ")");
    }
};

}  // namespace tovik::runs::testing
