#pragma once
// A prepared statement: positional parameters, stepping, and typed access to the current
// row. The accessors accept only the storage classes their type allows (no conversion
// between text and numbers; a BLOB reads as its text), and word their failures with the
// stored class, the column index and the column name: "Invalid column type Null ...".

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/sqlite/writer_turn.h"
#include "support/result.h"

struct sqlite3_stmt;

namespace tovik::store {

class StatementCache;

// The row a statement is positioned on. Valid until the statement steps again.
class Row {
public:
    explicit Row(sqlite3_stmt* statement) : m_statement(statement) {}

    int column_count() const;

    // TEXT, or a BLOB, that is valid UTF-8 (a column of TEXT affinity keeps a BLOB).
    Result<std::string> text(int index) const;
    // NULL, or TEXT or a BLOB as text() reads them.
    Result<std::optional<std::string>> optional_text(int index) const;
    // INTEGER only (not NULL, not REAL).
    Result<std::int64_t> integer(int index) const;
    Result<std::optional<std::int64_t>> optional_integer(int index) const;
    // INTEGER only; any value other than 0 is true.
    Result<bool> boolean(int index) const;
    // NULL, or an INTEGER from 0 to 4294967295.
    Result<std::optional<std::uint32_t>> optional_u32(int index) const;
    // NULL, REAL, or INTEGER (converted).
    Result<std::optional<double>> optional_real(int index) const;

private:
    sqlite3_stmt* m_statement;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1 (?1, ?2, ...). Text is copied by SQLite.
    Result<> bind_null(int index);
    Result<> bind_integer(int index, std::int64_t value);
    Result<> bind_real(int index, double value);
    Result<> bind_text(int index, std::string_view value);

    // Binds the arguments to ?1, ?2, ... in order. Accepts integers (bool as 0/1),
    // doubles, text, std::nullopt / nullptr for NULL, and std::optional of those.
    template <class... Args>
    Result<> bind_all(const Args&... args) {
        int index = 0;
        Result<> result;
        ((result = result.has_value() ? bind_one(++index, args) : result), ...);
        return result;
    }

    // Steps once: true when a row is available through row(), false at the end. A statement
    // that may write and runs outside any transaction waits for the writers' turn before
    // its first step (writer_turn.h) and holds it until it is done, fails, is reset or is
    // released: one that answers rows as it writes (RETURNING) should be read to its end
    // or reset before its caller waits for anything else.
    Result<bool> step();
    // Steps until the end; rows, if any, are ignored.
    Result<> run();
    // Makes the statement runnable again; bindings stay.
    void reset();

    Row row() const { return Row(m_statement); }

private:
    friend class Database;
    // `idle_list` is where the cache keeps the statement's text when it was taken from there.
    Statement(sqlite3_stmt* statement, std::shared_ptr<StatementCache> cache,
              std::vector<sqlite3_stmt*>* idle_list = nullptr)
        : m_statement(statement), m_cache(std::move(cache)), m_idle_list(idle_list) {}
    // Hands the statement back to its connection's cache, or finalises it.
    void release();

    template <class T>
    Result<> bind_one(int index, const T& value) {
        if constexpr (std::is_same_v<T, std::nullopt_t> || std::is_same_v<T, std::nullptr_t>) {
            return bind_null(index);
        } else if constexpr (std::is_same_v<T, bool>) {
            return bind_integer(index, value ? 1 : 0);
        } else if constexpr (std::is_integral_v<T>) {
            return bind_integer(index, static_cast<std::int64_t>(value));
        } else if constexpr (std::is_floating_point_v<T>) {
            return bind_real(index, static_cast<double>(value));
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            return bind_text(index, std::string_view(value));
        } else {
            static_assert(requires { value.has_value(); }, "unsupported parameter type");
            if (!value.has_value())
                return bind_null(index);
            return bind_one(index, *value);
        }
    }

    sqlite3_stmt* m_statement = nullptr;
    std::shared_ptr<StatementCache> m_cache;
    std::vector<sqlite3_stmt*>* m_idle_list = nullptr;
    // The writers' turn of the run in progress of a write outside a transaction.
    WriterTurn m_turn;
};

// Runs a statement whose parameters are bound and reads every row with `reader`
// (a callable taking const Row& and returning Result<T>). The rows come back in the
// statement's order; the first failing row, or a failing step, fails the whole listing
// and nothing collected so far is returned.
template <class Reader>
auto list_rows(Statement& statement, Reader&& reader)
    -> Result<std::vector<typename std::invoke_result_t<Reader&, const Row&>::value_type>> {
    using Record = typename std::invoke_result_t<Reader&, const Row&>::value_type;
    std::vector<Record> records;
    while (TRY(statement.step()))
        records.push_back(TRY(reader(statement.row())));
    return records;
}

}  // namespace tovik::store
