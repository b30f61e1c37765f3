#include "store/sqlite/statement.h"

#include <sqlite3.h>

#include <new>

#include "store/sqlite/database.h"
#include "store/sqlite/statement_cache.h"
#include "support/text.h"

namespace tovik::store {
namespace {

std::string_view storage_class_name(int type) {
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

std::string column_name(sqlite3_stmt* statement, int index) {
    const char* name = sqlite3_column_name(statement, index);
    return name != nullptr ? name : "";
}

std::string invalid_column_type(sqlite3_stmt* statement, int index, int type) {
    return "Invalid column type " + std::string(storage_class_name(type)) +
           " at index: " + std::to_string(index) + ", name: " + column_name(statement, index);
}

// The stored class of the column, or the column-index failure.
Result<int> column_type(sqlite3_stmt* statement, int index) {
    if (index < 0 || index >= sqlite3_column_count(statement))
        return fail("Invalid column index: " + std::to_string(index));
    return sqlite3_column_type(statement, index);
}

// A text column may hold its text as a BLOB: a column of TEXT affinity turns every number
// written to it into text, but keeps a BLOB as it was written (by an older store, another
// program or a hand edit), and one such value would otherwise fail every listing that
// reads its row. Its bytes are read as the text they hold, held to UTF-8 as TEXT is.
bool holds_text(int type) { return type == SQLITE_TEXT || type == SQLITE_BLOB; }

Result<std::string> read_text(sqlite3_stmt* statement, int index, int type) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    std::string text(bytes != nullptr ? bytes : "",
                     static_cast<size_t>(sqlite3_column_bytes(statement, index)));
    if (!support::is_valid_utf8(text))
        return fail("Conversion error from type " + std::string(storage_class_name(type)) + " at index: " +
                    std::to_string(index) + ", name: " + column_name(statement, index) + ", invalid utf-8 sequence");
    return text;
}

}  // namespace

int Row::column_count() const {
    return sqlite3_column_count(m_statement);
}

Result<std::string> Row::text(int index) const {
    int type = TRY(column_type(m_statement, index));
    if (!holds_text(type))
        return fail(invalid_column_type(m_statement, index, type));
    return read_text(m_statement, index, type);
}

Result<std::optional<std::string>> Row::optional_text(int index) const {
    int type = TRY(column_type(m_statement, index));
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (!holds_text(type))
        return fail(invalid_column_type(m_statement, index, type));
    return read_text(m_statement, index, type);
}

Result<std::int64_t> Row::integer(int index) const {
    int type = TRY(column_type(m_statement, index));
    if (type != SQLITE_INTEGER)
        return fail(invalid_column_type(m_statement, index, type));
    return sqlite3_column_int64(m_statement, index);
}

Result<std::optional<std::int64_t>> Row::optional_integer(int index) const {
    int type = TRY(column_type(m_statement, index));
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type != SQLITE_INTEGER)
        return fail(invalid_column_type(m_statement, index, type));
    return sqlite3_column_int64(m_statement, index);
}

Result<bool> Row::boolean(int index) const {
    return TRY(integer(index)) != 0;
}

Result<std::optional<std::uint32_t>> Row::optional_u32(int index) const {
    auto value = TRY(optional_integer(index));
    if (!value)
        return std::nullopt;
    if (*value < 0 || *value > 4294967295LL)
        return fail("Integer " + std::to_string(*value) + " out of range at index " +
                    std::to_string(index));
    return static_cast<std::uint32_t>(*value);
}

Result<std::optional<double>> Row::optional_real(int index) const {
    int type = TRY(column_type(m_statement, index));
    if (type == SQLITE_NULL)
        return std::nullopt;
    if (type == SQLITE_INTEGER)
        return static_cast<double>(sqlite3_column_int64(m_statement, index));
    if (type != SQLITE_FLOAT)
        return fail(invalid_column_type(m_statement, index, type));
    return sqlite3_column_double(m_statement, index);
}

Statement::Statement(Statement&& other) noexcept
    : m_statement(std::exchange(other.m_statement, nullptr)), m_cache(std::move(other.m_cache)),
      m_idle_list(std::exchange(other.m_idle_list, nullptr)), m_turn(std::move(other.m_turn)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        release();
        m_statement = std::exchange(other.m_statement, nullptr);
        m_cache = std::move(other.m_cache);
        m_idle_list = std::exchange(other.m_idle_list, nullptr);
        m_turn = std::move(other.m_turn);
    }
    return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
    if (m_statement == nullptr)
        return;
    sqlite3_stmt* statement = std::exchange(m_statement, nullptr);
    if (!m_cache) {
        sqlite3_finalize(statement);
        m_turn.end();
        return;
    }
    // Runs in destructors, often while an allocation failure unwinds: a statement the
    // cache has no room for is finalised instead of kept.
    try {
        m_cache->give_back(statement, std::exchange(m_idle_list, nullptr));
    } catch (const std::bad_alloc&) {
        sqlite3_finalize(statement);
    }
    // Giving back resets the statement, which ends its write; the next writer goes on.
    m_turn.end();
}

static Result<> bind_result(sqlite3_stmt* statement, int code) {
    if (code != SQLITE_OK)
        return fail(message_from(sqlite3_db_handle(statement)));
    return {};
}

Result<> Statement::bind_null(int index) {
    return bind_result(m_statement, sqlite3_bind_null(m_statement, index));
}

Result<> Statement::bind_integer(int index, std::int64_t value) {
    return bind_result(m_statement, sqlite3_bind_int64(m_statement, index, value));
}

Result<> Statement::bind_real(int index, double value) {
    return bind_result(m_statement, sqlite3_bind_double(m_statement, index, value));
}

Result<> Statement::bind_text(int index, std::string_view value) {
    return bind_result(m_statement,
                       // A null pointer would bind NULL, so empty text needs a real one.
                       sqlite3_bind_text64(m_statement, index,
                                           value.data() != nullptr ? value.data() : "",
                                           value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Result<bool> Statement::step() {
    if (!m_turn.holds_turn() && sqlite3_stmt_readonly(m_statement) == 0)
        m_turn = wait_for_writer_turn_to_step(m_statement);
    int code = sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    // Done or failed, the statement's write has ended (committed or rolled back), and so
    // does its turn.
    m_turn.end();
    if (code == SQLITE_DONE)
        return false;
    return fail(message_from(sqlite3_db_handle(m_statement)));
}

Result<> Statement::run() {
    while (TRY(step())) {
    }
    return {};
}

void Statement::reset() {
    // sqlite3_reset repeats the last step's error code; step() has reported it already.
    sqlite3_reset(m_statement);
    m_turn.end();
}

}  // namespace tovik::store
