/*
 * Changes a step's input mode by recording it again with the artifact the step already has, then
 * reads the view back from the same connection.
 */
#include "creative/records/content_input_mode.h"

#include <nlohmann/json.hpp>

#include "creative/records/artifact_queries.h"
#include "step_config/step_content_inputs.h"
#include "store/sqlite/connection.h"

namespace tovik::creative {

Result<nlohmann::json> set_step_content_input_mode(const records::SetStepContentModeInput& input) {
    auto connection = TRY(store::open_database());
    const auto artifact = TRY(current_step_artifact_id(connection, input.worker_id, input.plan_step_id));
    // Only the missing artifact is judged here; with an artifact present, any mode text goes on to
    // record_step_content_input.
    if (!artifact && input.input_mode != "generated")
        return fail("Add your content before selecting this input mode");
    TRY(step_config::record_step_content_input(connection, input.worker_id, input.plan_step_id, input.step_type,
                                               input.input_mode, artifact));
    return step_config::load_step_content_input(connection, input.worker_id, input.plan_step_id);
}

}  // namespace tovik::creative
