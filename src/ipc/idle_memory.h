#pragma once
// Gives the memory that commands freed back to the system once the program is idle. The
// heap keeps freed blocks so that a repeated large answer finds its pages already touched
// (platform/memory_reuse.h); kept for the rest of a session, that memory would stay what
// the largest answer took.

#include <chrono>

namespace tovik::ipc {

// How long no command may have run before the heap's free memory is given back: long
// enough that the calls of one page's work (a list, then its page, then Home) still find
// their pages, short enough that an idle window soon holds no more than it needs.
inline constexpr std::chrono::seconds k_idle_before_memory_is_given_back{3};

// Marks one command's work as under way for as long as the mark lives. When the last mark
// under way ends, the heap's free memory is given back k_idle_before_memory_is_given_back
// later; a command that runs in between starts that time again from its end. The mark's
// start may throw std::bad_alloc (it arms that wait when none is armed); its end never
// allocates, so that it may end while an allocation failure unwinds. Any thread.
class CommandUnderWay {
public:
    CommandUnderWay();
    ~CommandUnderWay();
    CommandUnderWay(const CommandUnderWay&) = delete;
    CommandUnderWay& operator=(const CommandUnderWay&) = delete;
};

}  // namespace tovik::ipc
