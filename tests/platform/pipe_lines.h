#pragma once
// Reading what another process writes to a pipe, one line at a time.

#include <unistd.h>

#include <string>

namespace tovik::testing {

// The text up to the next newline from `fd`, without it; read a byte at a time, so that
// nothing after the line is taken from the pipe. What came before the other end closed when
// no newline came.
inline std::string read_line(int fd) {
    std::string line;
    char c = 0;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

}  // namespace tovik::testing
