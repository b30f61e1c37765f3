#pragma once
// The commands of tailored résumés and cover letters: preparing one (asynchronous, since
// the model answers slowly), reading one, and reviewing the version the user saw.

#include <memory>

#include "ai/execution/coordinator.h"
#include "ipc/command_table.h"
#include "jobs/document_review.h"

namespace tovik::jobs {

// `prepare_attempt` is what an approval calls to prepare the job's application (see
// `review_job_document`); it and `services` live as long as the table.
void register_document_commands(ipc::CommandTable& table,
                                std::shared_ptr<const ai::execution::AiExecutionServices> services,
                                PrepareApplicationAttempt prepare_attempt);

}  // namespace tovik::jobs
