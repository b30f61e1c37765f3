#include "store/sqlite/statement_cache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sqlite3.h>

namespace tovik::store {

namespace {

// Enough for the distinct statements of any one operation; what a migration runs once is
// not worth keeping beyond that, and gives way to what the operations after it use.
constexpr std::size_t k_most_idle_statements = 64;

// The words a long text is hashed by (TextHash).
constexpr std::size_t k_hashed_words = 16;

}  // namespace

std::size_t StatementCache::TextHash::operator()(std::string_view text) const noexcept {
    if (text.size() <= k_hashed_words * sizeof(std::uint64_t))
        return std::hash<std::string_view>{}(text);
    // The words lie a stride apart from the first, the last one at the text's very end; the
    // stride is worked out once, as a division at each word would cost what it saves.
    std::uint64_t hash = text.size();
    const std::size_t last_word = text.size() - sizeof(std::uint64_t);
    const std::size_t stride = last_word / (k_hashed_words - 1);
    auto add_word_at = [&](std::size_t offset) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + offset, sizeof word);
        hash ^= word + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2);
    };
    for (std::size_t index = 0; index + 1 < k_hashed_words; ++index)
        add_word_at(index * stride);
    add_word_at(last_word);
    return static_cast<std::size_t>(hash);
}

StatementCache::~StatementCache() { close(); }

sqlite3_stmt* StatementCache::take(std::string_view sql, std::vector<sqlite3_stmt*>*& idle_list) {
    auto entry = m_idle.find(sql);
    if (entry == m_idle.end() || entry->second.empty())
        return nullptr;
    sqlite3_stmt* statement = entry->second.back();
    entry->second.pop_back();
    // Most statements are taken soon after they were given back, near the end.
    auto kept = std::find_if(m_given_back.rbegin(), m_given_back.rend(),
                             [statement](const Kept& k) { return k.statement == statement; });
    m_given_back.erase(std::next(kept).base());
    --m_idle_count;
    ++m_held_count;
    idle_list = &entry->second;
    return statement;
}

void StatementCache::give_back(sqlite3_stmt* statement, std::vector<sqlite3_stmt*>* idle_list) {
    if (statement == nullptr)
        return;
    --m_held_count;
    if (m_handle == nullptr) {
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
    // Room first, so that a failed allocation (the caller then finalises the statement)
    // leaves both lists as they were.
    idle_list->reserve(idle_list->size() + 1);
    m_given_back.reserve(m_given_back.size() + 1);
    if (m_idle_count >= k_most_idle_statements) {
        const Kept oldest = m_given_back.front();
        m_given_back.erase(m_given_back.begin());
        std::erase(*oldest.idle_list, oldest.statement);
        sqlite3_finalize(oldest.statement);
        --m_idle_count;
    }
    idle_list->push_back(statement);
    m_given_back.push_back(Kept{statement, idle_list});
    ++m_idle_count;
}

void StatementCache::close() {
    for (auto& [text, statements] : m_idle)
        for (sqlite3_stmt* statement : statements)
            sqlite3_finalize(statement);
    m_idle.clear();
    m_given_back.clear();
    m_idle_count = 0;
    m_handle = nullptr;
}

}  // namespace tovik::store
