/*
 * Sets up crypto when asked, then the memory answers, stopping at the first failure.
 */
#include "app/process_start.h"

#include "platform/shell/invoke_call.h"
#include "support/crypto.h"

namespace tovik::app {

bool prepare_process_start(CryptoSetUp crypto) noexcept {
    if (crypto == CryptoSetUp::at_start && !support::set_up_crypto())
        return false;
    try {
        platform::shell::prepare_memory_answers();
    } catch (...) {
        // An exception leaving this noexcept function would terminate the process.
        return false;
    }
    return true;
}

}  // namespace tovik::app
