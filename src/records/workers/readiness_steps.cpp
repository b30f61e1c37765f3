#include "records/workers/readiness_steps.h"

#include "records/workers/step_type.h"

namespace tovik::records {

bool is_readiness_step(const WorkerStep& step, const std::set<std::string>& step_ids) {
    return step.is_enabled && step.step_type != step_types::call_task && step_ids.contains(step.id);
}

}  // namespace tovik::records
