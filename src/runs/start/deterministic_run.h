#pragma once
// The definition validation run of `run_worker`: every enabled step of the worker checked
// in order, without a browser and without any website action; a save step stores its
// configured result.

#include <string_view>

#include "platform/shell/invoke_call.h"
#include "support/result.h"

namespace tovik::runs {

// Opens its own connection. Refusals: "This worker already has a run in progress",
// "Worker not found", "Enable at least one step before running this worker", the live-run
// guard's and the plan check's sentences, and the store's text for a full disk where the room
// to end a run of so large a task cannot be kept (keep_room_to_end_next_run); then nothing
// was written. A step whose settings
// fail their check fails the run, and the call still answers the worker detail. A step or
// end of the run that another program's hold on the store kept out is made again once the
// hold ends (foreign_holds.h), for up to an hour. Another store
// failure once the run exists fails the run in a transaction of its own (the run never
// stays 'running' behind a failed write) and answers the store's text. Memory that runs out
// while the run stands fails it with the memory sentence, which is then the answer. Answers
// the worker detail in its written text form.
Result<platform::shell::AnswerBody> run_worker(std::string_view worker_id);

}  // namespace tovik::runs
