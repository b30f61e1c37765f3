#include "store/sqlite/statement_cache.h"

#include <sqlite3.h>

namespace tovik::store {

namespace {

// Enough for the distinct statements of any one operation; what a migration runs once is
// not worth keeping beyond that.
constexpr std::size_t k_most_idle_statements = 64;

}  // namespace

StatementCache::~StatementCache() { close(); }

sqlite3_stmt* StatementCache::take(std::string_view sql, std::vector<sqlite3_stmt*>*& idle_list) {
    auto entry = m_idle.find(sql);
    if (entry == m_idle.end() || entry->second.empty())
        return nullptr;
    sqlite3_stmt* statement = entry->second.back();
    entry->second.pop_back();
    --m_idle_count;
    ++m_held_count;
    idle_list = &entry->second;
    return statement;
}

void StatementCache::give_back(sqlite3_stmt* statement, std::vector<sqlite3_stmt*>* idle_list) {
    if (statement == nullptr)
        return;
    --m_held_count;
    if (m_handle == nullptr || m_idle_count >= k_most_idle_statements) {
        sqlite3_finalize(statement);
        return;
    }
    if (idle_list == nullptr) {
        // The text SQLite compiled: a lookup matches only the same single statement.
        const char* text = sqlite3_sql(statement);
        if (text == nullptr) {
            sqlite3_finalize(statement);
            return;
        }
        // A text kept before is found without copying it; most statements come back to a
        // text the connection has kept since its first use.
        auto entry = m_idle.find(std::string_view(text));
        if (entry == m_idle.end())
            entry = m_idle.emplace(std::string(text), std::vector<sqlite3_stmt*>{}).first;
        idle_list = &entry->second;
    }
    // A reset ends the statement's read as finalising it would; the error it repeats was
    // reported by the step that met it. Cleared bindings read NULL, as in a new statement.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    idle_list->push_back(statement);
    ++m_idle_count;
}

void StatementCache::close() {
    for (auto& [text, statements] : m_idle)
        for (sqlite3_stmt* statement : statements)
            sqlite3_finalize(statement);
    m_idle.clear();
    m_idle_count = 0;
    m_handle = nullptr;
}

}  // namespace tovik::store
