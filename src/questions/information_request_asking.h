#pragma once
// A task asks the user one question: the question is stored once, its run pauses and its
// worker waits in needs_attention until the question is answered, skipped or cancelled.

#include "records/runs/information_request.h"
#include "support/result.h"

namespace tovik::questions {

// Checks the input, then in one immediate transaction pauses the run (when one is named
// and still running), stores the open, blocking question, sets the worker to
// needs_attention with no next run, marks its recipe as learning and records
// "information_needed". Asking again what is still pending answers the pending question
// and changes nothing. Opens its own connection; answers the stored question or the
// sentence of the first failed check (nothing then stored).
Result<records::InformationRequest> request_worker_information(const records::InformationRequestInput& input);

}  // namespace tovik::questions
