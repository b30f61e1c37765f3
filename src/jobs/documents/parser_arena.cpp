#include "jobs/documents/parser_arena.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace tovik::jobs {

namespace {

constexpr double k_arena_bytes_per_html_byte = 8;
constexpr double k_arena_bytes_per_node = 320;
constexpr double k_arena_bytes_per_tag = 96;
// The parser's own state (its tokenizer, the stacks, the document) before the first node.
constexpr double k_arena_base = 1024.0 * 1024;
// Every block is aligned for the parser's structures, which hold pointers and sizes.
constexpr std::size_t k_alignment = alignof(std::max_align_t);

}  // namespace

std::size_t parser_arena_bytes(std::size_t html_bytes, double nodes, double tags) {
    const double bytes = k_arena_base + k_arena_bytes_per_html_byte * static_cast<double>(html_bytes) +
                         k_arena_bytes_per_node * nodes + k_arena_bytes_per_tag * tags;
    // A size past what an address space holds is refused by the reservation all the same.
    return bytes >= 0x1p62 ? std::size_t{1} << 62 : static_cast<std::size_t>(bytes);
}

ParserArena::ParserArena(std::size_t bytes) : m_size(bytes) {
    // Reserved pages cost nothing until the parser writes to them, but they count against
    // the process's address space, so a reservation the system cannot give fails here.
    void* start = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED)
        throw std::bad_alloc();
    m_start = static_cast<char*>(start);
}

ParserArena::~ParserArena() { munmap(m_start, m_size); }

bool ParserArena::holds(const void* block) const {
    const char* at = static_cast<const char*>(block);
    return at >= m_start && at < m_start + m_size;
}

void* ParserArena::allocate(void* userdata, std::size_t size) {
    auto& arena = *static_cast<ParserArena*>(userdata);
    const std::size_t rounded = (size + k_alignment - 1) / k_alignment * k_alignment;
    if (rounded >= size && rounded <= arena.m_size - arena.m_used) {
        void* block = arena.m_start + arena.m_used;
        arena.m_used += rounded;
        return block;
    }
    ++arena.m_spilled;
    // Not reached while `parser_arena_bytes` holds; the parser cannot take a null block, so
    // a failure of the system allocator here ends the process as the parser alone would.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (!block)
        std::abort();
    return block;
}

void ParserArena::deallocate(void* userdata, void* block) {
    auto& arena = *static_cast<ParserArena*>(userdata);
    // Blocks of the reservation go back with it.
    if (block && !arena.holds(block))
        std::free(block);
}

}  // namespace tovik::jobs
