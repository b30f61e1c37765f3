#pragma once
// The build identity of the running program: the linker's build id, which changes with any
// change to the program's code. For facts that stay true only as long as the same program
// runs, such as "this program has brought this store up to date".

#include <string_view>

namespace tovik::platform {

// The bytes of the main program's GNU build id note, or empty when it has none (then no
// fact may be kept across runs under it). Read once; any thread.
std::string_view program_build_id();

}  // namespace tovik::platform
