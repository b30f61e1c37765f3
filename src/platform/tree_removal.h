#pragma once
// Removing a folder with everything below it without allocating: the clean-up of work that
// failed because memory ran out must not need memory itself.

namespace tovik::platform {

// Removes `folder` (never followed when it is a link: a link is removed as a link) and
// everything below it, links inside removed as links. Reads the entries with the system's
// own calls into buffers on the stack, so nothing is allocated and nothing throws. Answers
// whether nothing of it is left (a missing folder: true). Any thread.
bool remove_tree_without_allocating(const char* folder) noexcept;

}  // namespace tovik::platform
