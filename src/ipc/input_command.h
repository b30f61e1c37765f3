#pragma once
// The wrapper of the many commands that read one record under the key `input`, run a work
// function on it and answer the work's JSON value or its failure text unchanged.

#include <nlohmann/json.hpp>

#include "ipc/command_args.h"
#include "ipc/command_table.h"

namespace tovik::ipc {

template <class Input, auto work>
Result<platform::shell::AnswerBody> input_command(const CommandArgs& args, const CommandContext&) {
    auto input = TRY(args.required<Input>("input"));
    return TRY(work(input));
}

}  // namespace tovik::ipc
