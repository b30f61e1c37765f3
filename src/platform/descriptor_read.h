#pragma once
// Reads an open file descriptor to its end.

#include <expected>
#include <string>

namespace tovik::platform {

// Every byte from the descriptor's position to its end, reading again after EINTR.
// A failed read answers its errno. The caller keeps and closes the descriptor.
std::expected<std::string, int> read_to_end(int descriptor);

}  // namespace tovik::platform
