/*
 * Finds the linker's build id by walking the note segments of the running program's own image in
 * memory. The initialiser of a static string runs the walk once, the callback copies the note's
 * bytes into that string, and later calls only hand out a view of it.
 */
#include "platform/program_build_id.h"

#include <cstring>
#include <string>

#include <elf.h>
#include <link.h>

namespace tovik::platform {
namespace {

// The NT_GNU_BUILD_ID note of the first object dl_iterate_phdr reports, which is always
// the main program.
int read_main_program_note(dl_phdr_info* info, std::size_t, void* found) {
    auto& id = *static_cast<std::string*>(found);
    for (int header = 0; header < info->dlpi_phnum; ++header) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[header];
        if (segment.p_type != PT_NOTE)
            continue;
        const char* note = reinterpret_cast<const char*>(info->dlpi_addr + segment.p_vaddr);
        const char* end = note + segment.p_memsz;
        // Name and description are each padded to four bytes, while the header gives unpadded
        // sizes: 5 becomes (5 + 3) & ~3 = 8.
        auto aligned = [](std::size_t size) { return (size + 3) & ~std::size_t(3); };
        while (note + sizeof(ElfW(Nhdr)) <= end) {
            ElfW(Nhdr) head;
            std::memcpy(&head, note, sizeof head);
            const char* name = note + sizeof head;
            const char* description = name + aligned(head.n_namesz);
            if (description + head.n_descsz > end)
                break;
            // The name's size counts its closing zero, hence 4 for "GNU".
            if (head.n_type == NT_GNU_BUILD_ID && head.n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                id.assign(description, head.n_descsz);
                return 1;
            }
            note = description + aligned(head.n_descsz);
        }
    }
    // Nonzero ends the iteration here too, so a library's id is not taken when the program has
    // none.
    return 1;
}

}  // namespace

std::string_view program_build_id() {
    static const std::string id = [] {
        std::string found;
        dl_iterate_phdr(read_main_program_note, &found);
        return found;
    }();
    return id;
}

}  // namespace tovik::platform
