/*
 * Copies a GError's text into a string, so the result outlives the freed error.
 */
#include "platform/glib_error.h"

namespace tovik::platform {

std::string message_from(const GError* error) {
    if (error == nullptr || error->message == nullptr)
        return "The system reported a failure without a description.";
    return error->message;
}

}  // namespace tovik::platform
