#pragma once
// The statements a connection has finished with, kept compiled for the next prepare of the
// same text on that connection: an operation that runs one statement for each of many rows
// (a scheduler tick starting eight runs, an import writing a hundred items) compiles it
// once. The cache lives as long as the connection or the last statement taken from it,
// whichever is later; closing the connection finalises what is idle, and a statement given
// back after that is finalised at once. Only the store's own sources include this header.

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tovik::store {

class StatementCache {
public:
    explicit StatementCache(sqlite3* handle) : m_handle(handle) {}
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();

    // An idle statement compiled from exactly `sql`, reset and without bindings, or null;
    // `idle_list` is then set to where statements of that text are kept, for give_back.
    // A statement taken is held until it is given back.
    sqlite3_stmt* take(std::string_view sql, std::vector<sqlite3_stmt*>*& idle_list);

    // Counts a statement just prepared on this connection as held until it is given back.
    void hold_new() { ++m_held_count; }

    // Resets and keeps a statement taken or prepared on this connection; finalises it when
    // the connection is closed. When enough statements are kept already, the one given back
    // longest ago is finalised to make room. `idle_list` is what take gave for it, or null
    // for a statement prepared anew.
    void give_back(sqlite3_stmt* statement, std::vector<sqlite3_stmt*>* idle_list = nullptr);

    // How many statements are kept idle.
    std::size_t idle_count() const { return m_idle_count; }

    // How many statements taken or prepared through this cache are not given back yet.
    std::size_t held_count() const { return m_held_count; }

    // Finalises every idle statement; the connection is about to close.
    void close();

private:
    // A statement's text is looked up at every prepare, and the program's statements run to
    // a thousand characters and more: a long text is hashed by its length and sixteen words
    // spread over it rather than by every character. Texts that agree there but differ
    // elsewhere share a bucket, where the full comparison tells them apart.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept;
    };

    struct Kept {
        sqlite3_stmt* statement;
        std::vector<sqlite3_stmt*>* idle_list;
    };

    sqlite3* m_handle;
    // Entries are only ever added until close(), so a list's address stays valid till then.
    std::unordered_map<std::string, std::vector<sqlite3_stmt*>, TextHash, std::equal_to<>> m_idle;
    // Every idle statement, given back longest ago first.
    std::vector<Kept> m_given_back;
    std::size_t m_idle_count = 0;
    std::size_t m_held_count = 0;
};

}  // namespace tovik::store
