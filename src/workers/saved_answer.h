#pragma once
// The answer of a command whose write has committed: the record's written text form, made
// so that running out of memory while making it never answers that nothing was saved.

#include "ipc/command_args.h"
#include "support/answer_after_commit.h"

namespace tovik::workers {

// `record` in its written text form (ipc::written_answer), called once the write it
// reports has committed; see support::answer_after_commit for what running out of memory
// answers. Any thread.
template <class T>
Result<platform::shell::AnswerBody> saved_answer(const T& record) {
    return support::answer_after_commit(
        [&]() -> Result<platform::shell::AnswerBody> { return ipc::written_answer(record); });
}

}  // namespace tovik::workers
