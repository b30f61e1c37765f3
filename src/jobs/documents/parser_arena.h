#pragma once
// The memory the HTML parser works in while it reads one document: one block reserved
// before the parse and large enough for everything the parser can ask for on that
// document, so that no allocation fails inside it. The parser (gumbo) uses what its
// allocator answers without looking, so a failure there would end the process; here the
// only allocation that can fail is the reservation, before the parser starts, and it fails
// as any other allocation of the program does.

#include <cstddef>

namespace tovik::jobs {

// What the parser may ask for in all on a text of `html_bytes` bytes holding at most `tags`
// tags, from which it builds at most `nodes` nodes (attributes counted as nodes), as
// counted on this parser: about 4 bytes for each byte of text (the text copied out of its
// growing buffer), about 50 for each tag (the tokenizer's buffers for it, kept or not) and
// about 220 for each node (the node and its children's list), each block aligned; with
// room to spare and for the parser's own start.
std::size_t parser_arena_bytes(std::size_t html_bytes, double nodes, double tags);

class ParserArena {
public:
    // Reserves `bytes` of address space; throws std::bad_alloc, as operator new does, when
    // the system refuses them (a command answers that with its out-of-memory sentence).
    explicit ParserArena(std::size_t bytes);
    ~ParserArena();
    ParserArena(const ParserArena&) = delete;
    ParserArena& operator=(const ParserArena&) = delete;

    // The parser's allocator and deallocator, with the arena as their `userdata`. Blocks
    // are handed out in order and given back all at once when the arena ends; a request
    // past the reservation, which `parser_arena_bytes` is sized never to see, is taken from
    // the system allocator instead and counted in `spilled`.
    static void* allocate(void* arena, std::size_t size);
    static void deallocate(void* arena, void* block);

    // The bytes handed out from the reservation, and the requests that did not fit.
    std::size_t used() const { return m_used; }
    std::size_t spilled() const { return m_spilled; }

private:
    bool holds(const void* block) const;

    char* m_start = nullptr;
    std::size_t m_size = 0;
    std::size_t m_used = 0;
    std::size_t m_spilled = 0;
};

}  // namespace tovik::jobs
