/*
 * Prints an error's sentence in quotes, and ends the process when a MUST fails, after writing the
 * expression, place and message to stderr.
 */
#include "support/result.h"

#include <cstdio>
#include <cstdlib>
#include <ostream>

namespace tovik {

void PrintTo(const Error& error, std::ostream* out) { *out << '"' << static_cast<const std::string&>(error) << '"'; }

namespace detail {

void must_failed(const std::string& message, const char* expression, const char* file, int line) {
    std::fprintf(stderr, "MUST(%s) failed at %s:%d: %s\n", expression, file, line, message.c_str());
    std::abort();
}

}  // namespace detail

}  // namespace tovik
