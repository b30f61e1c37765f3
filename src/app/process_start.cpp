#include "app/process_start.h"

#include <new>

#include "platform/shell/invoke_call.h"
#include "support/crypto.h"
#include "support/out_of_memory.h"

namespace tovik::app {

Result<> prepare_process_start() {
    TRY(support::set_up_crypto());
    try {
        platform::shell::prepare_memory_answers();
    } catch (const std::bad_alloc&) {
        return fail_out_of_memory();
    }
    return {};
}

}  // namespace tovik::app
