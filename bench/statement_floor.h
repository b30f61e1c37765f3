#pragma once
// The floor a piece of work on the store is held to: the statements it ran, each distinct
// statement prepared once on an open raw connection and run again with each of its
// captured parameter sets, a read's inside one read transaction and writes in the
// transactions they ran in, optionally writing every row as a JSON object by hand (the
// least a command that answers those rows in JSON must do).

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "large_store.h"
#include "store/sqlite/connection.h"

namespace tovik::bench {

using FloorValue = std::variant<std::monostate, int64_t, double, std::string>;

// One run of a statement: which distinct statement, and its parameters by number.
struct CapturedRun {
    size_t statement = 0;
    std::vector<FloorValue> parameters;  // [0] is parameter ?1
};

struct CapturedReads {
    std::vector<std::string> statements;  // distinct statement texts, placeholders kept
    std::vector<CapturedRun> runs;        // in the order the read ran them
};

namespace detail {

// The literal sqlite3_expanded_sql wrote for a parameter at `at`, and where it ends.
inline FloorValue read_expanded_literal(std::string_view expanded, size_t& at) {
    if (expanded.compare(at, 4, "NULL") == 0) {
        at += 4;
        return std::monostate{};
    }
    if (expanded[at] == '\'') {
        std::string text;
        for (++at; at < expanded.size(); ++at) {
            if (expanded[at] == '\'') {
                if (at + 1 < expanded.size() && expanded[at + 1] == '\'') {
                    text += '\'';
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
            text += expanded[at];
        }
        return text;
    }
    const size_t start = at;
    bool real = false;
    while (at < expanded.size() && std::string_view("+-0123456789.eE").find(expanded[at]) != std::string_view::npos) {
        real = real || expanded[at] == '.' || expanded[at] == 'e' || expanded[at] == 'E';
        ++at;
    }
    const std::string number(expanded.substr(start, at - start));
    if (real)
        return std::strtod(number.c_str(), nullptr);
    return static_cast<int64_t>(std::strtoll(number.c_str(), nullptr, 10));
}

// The parameters of one run, by aligning the statement's text with its expanded text:
// they agree character for character outside the placeholders (string literals of the
// statement included, which the expansion leaves as they are).
inline std::vector<FloorValue> parameters_of(std::string_view sql, std::string_view expanded) {
    std::vector<FloorValue> parameters;
    size_t i = 0, j = 0;
    int next_implicit = 1;
    while (i < sql.size() && j < expanded.size()) {
        if (sql[i] == '\'') {
            // A literal of the statement itself: copied through unchanged.
            size_t end = i + 1;
            while (end < sql.size()) {
                if (sql[end] == '\'' && (end + 1 >= sql.size() || sql[end + 1] != '\''))
                    break;
                end += sql[end] == '\'' ? 2 : 1;
            }
            const size_t length = end + 1 - i;
            i += length;
            j += length;
            continue;
        }
        if (sql[i] != '?') {
            ++i;
            ++j;
            continue;
        }
        ++i;
        int number = 0;
        while (i < sql.size() && sql[i] >= '0' && sql[i] <= '9')
            number = number * 10 + (sql[i++] - '0');
        if (number == 0)
            number = next_implicit;
        next_implicit = number + 1;
        FloorValue value = read_expanded_literal(expanded, j);
        if (parameters.size() < static_cast<size_t>(number))
            parameters.resize(static_cast<size_t>(number));
        parameters[static_cast<size_t>(number) - 1] = std::move(value);
    }
    return parameters;
}

// `text` as a JSON string: the runs that need no escape appended whole.
inline void write_json_string(std::string& out, const unsigned char* text, int bytes) {
    out += '"';
    int plain_from = 0;
    for (int i = 0; i < bytes; ++i) {
        const unsigned char c = text[i];
        if (c != '"' && c != '\\' && c >= 0x20)
            continue;
        out.append(reinterpret_cast<const char*>(text) + plain_from, static_cast<size_t>(i - plain_from));
        plain_from = i + 1;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        }
    }
    out.append(reinterpret_cast<const char*>(text) + plain_from, static_cast<size_t>(bytes - plain_from));
    out += '"';
}

}  // namespace detail

namespace detail {

struct Capture {
    CapturedReads reads;
    std::map<std::string, size_t, std::less<>> index;
};

inline int trace_statement(unsigned, void* context, void* traced, void* text) {
    // A trigger's program is traced too, as "-- TRIGGER name" with the statement that fired
    // it: that statement's own run already holds its work.
    if (text && std::string_view(static_cast<const char*>(text)).starts_with("--"))
        return 0;
    auto& capture = *static_cast<Capture*>(context);
    auto* statement = static_cast<sqlite3_stmt*>(traced);
    const std::string sql = sqlite3_sql(statement);
    char* expanded = sqlite3_expanded_sql(statement);
    if (!expanded)
        return 0;
    auto [place, added] = capture.index.try_emplace(sql, capture.reads.statements.size());
    if (added)
        capture.reads.statements.push_back(sql);
    capture.reads.runs.push_back({place->second, parameters_of(sql, expanded)});
    sqlite3_free(expanded);
    return 0;
}

inline Capture* program_capture = nullptr;

inline int trace_new_connection(sqlite3* db, const char**, const struct sqlite3_api_routines*) {
    if (program_capture)
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, trace_statement, program_capture);
    return SQLITE_OK;
}

}  // namespace detail

// The statements `read` runs on a new connection to the store, each distinct text once,
// with the parameters of every run.
inline CapturedReads capture_reads(const std::filesystem::path& path,
                                   const std::function<void(store::Database&)>& read) {
    auto db = MUST(store::open_database_at(path, store::OpenMode::ReadWrite));
    detail::Capture capture;
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, detail::trace_statement, &capture);
    read(db);
    sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);
    return std::move(capture.reads);
}

// The statements of every connection `work` opens, in the order they ran: the store's
// kept connections are closed before, so that each connection is new and traced from its
// opening, and after, so that none traced is used again.
inline CapturedReads capture_program_statements(const std::function<void()>& work) {
    detail::Capture capture;
    store::close_idle_connections();
    detail::program_capture = &capture;
    auto* entry = reinterpret_cast<void (*)()>(detail::trace_new_connection);
    sqlite3_auto_extension(entry);
    work();
    sqlite3_cancel_auto_extension(entry);
    detail::program_capture = nullptr;
    store::close_idle_connections();
    return std::move(capture.reads);
}

inline bool is_transaction_statement(std::string_view sql) {
    for (std::string_view word : {"BEGIN", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "END"})
        if (sql.starts_with(word))
            return true;
    return false;
}

// A connection's settings, which the floor's own connection has from its opening: run again
// each time, a flag such as "PRAGMA foreign_keys = ON;" would expire every statement the
// floor keeps prepared, and the floor would time their compiling instead of their work.
// A batch of settings is traced statement by statement, each after the first with the space
// that followed the last one's semicolon.
inline bool is_pragma_statement(std::string_view sql) {
    const size_t start = sql.find_first_not_of(" \t\n");
    return start != std::string_view::npos && sql.substr(start).starts_with("PRAGMA");
}

// Whether the floor runs the captured statements in one read transaction of its own (a
// read's), or with the transactions they were captured with (writes, whose commits are
// part of their cost).
enum class FloorTransactions { one_of_its_own, as_captured };

// The captured statements ready to run again on one open raw connection, every distinct
// one prepared once; the captured PRAGMA statements are left out, and with one transaction
// of its own, the captured transaction statements too.
class StatementFloor {
public:
    StatementFloor(const std::filesystem::path& path, CapturedReads reads,
                   FloorTransactions transactions = FloorTransactions::one_of_its_own)
        : m_reads(std::move(reads)), m_own_transaction(transactions == FloorTransactions::one_of_its_own) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            die("the floor could not open the store");
        sqlite3_busy_timeout(m_db, 5000);
        // The program's connection settings, its page cache among them.
        sqlite3_exec(m_db, store::k_connection_settings, nullptr, nullptr, nullptr);
        for (const std::string& sql : m_reads.statements) {
            sqlite3_stmt* statement = nullptr;
            const bool left_out = is_pragma_statement(sql) || (m_own_transaction && is_transaction_statement(sql));
            if (!left_out &&
                sqlite3_prepare_v3(m_db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
                die(sqlite3_errmsg(m_db));
            m_prepared.push_back(statement);
        }
        for (const CapturedRun& run : m_reads.runs)
            m_runs += m_prepared[run.statement] != nullptr;
    }
    ~StatementFloor() {
        for (sqlite3_stmt* statement : m_prepared)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    StatementFloor(const StatementFloor&) = delete;
    StatementFloor& operator=(const StatementFloor&) = delete;

    // Every run in one read transaction; with `json`, each row is written into `out` as an
    // object keyed by its column names, the rows of a run as one array. Answers the bytes
    // read, for DoNotOptimize.
    size_t run(bool json, std::string& out) {
        out.clear();
        size_t bytes = 0;
        if (m_own_transaction)
            sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr);
        for (const CapturedRun& run : m_reads.runs) {
            sqlite3_stmt* statement = m_prepared[run.statement];
            if (!statement)
                continue;
            bind(statement, run.parameters);
            if (json)
                write_rows(out, statement);
            else
                bytes += read_all_rows(statement);
            // A floor that failed a statement would be timing less than the work.
            if (sqlite3_errcode(m_db) != SQLITE_DONE)
                die(sqlite3_errmsg(m_db));
            sqlite3_reset(statement);
        }
        if (m_own_transaction)
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
        return bytes + out.size();
    }

    // The statements the floor runs each time (those left out not counted).
    size_t runs() const { return m_runs; }

    sqlite3* handle() const { return m_db; }

private:
    [[noreturn]] static void die(const char* message) {
        std::fprintf(stderr, "%s\n", message);
        std::abort();
    }
    static void bind(sqlite3_stmt* statement, const std::vector<FloorValue>& parameters) {
        for (size_t i = 0; i < parameters.size(); ++i) {
            const int number = static_cast<int>(i) + 1;
            const FloorValue& value = parameters[i];
            if (const auto* integer = std::get_if<int64_t>(&value))
                sqlite3_bind_int64(statement, number, *integer);
            else if (const auto* real = std::get_if<double>(&value))
                sqlite3_bind_double(statement, number, *real);
            else if (const auto* text = std::get_if<std::string>(&value))
                sqlite3_bind_text(statement, number, text->data(), static_cast<int>(text->size()), SQLITE_STATIC);
            else
                sqlite3_bind_null(statement, number);
        }
    }
    // Every row of `statement` as an object keyed by its column names, in one array.
    static void write_rows(std::string& out, sqlite3_stmt* statement) {
        out += '[';
        for (bool first_row = true; sqlite3_step(statement) == SQLITE_ROW; first_row = false) {
            out += first_row ? "{" : ",{";
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (column)
                    out += ',';
                const char* name = sqlite3_column_name(statement, column);
                detail::write_json_string(out, reinterpret_cast<const unsigned char*>(name),
                                          static_cast<int>(std::char_traits<char>::length(name)));
                out += ':';
                write_value(out, statement, column);
            }
            out += '}';
        }
        out += ']';
    }
    static void write_value(std::string& out, sqlite3_stmt* statement, int column) {
        char number[32];
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER: {
            auto end = std::to_chars(number, number + sizeof number, sqlite3_column_int64(statement, column)).ptr;
            out.append(number, end);
            break;
        }
        case SQLITE_FLOAT: {
            auto end = std::to_chars(number, number + sizeof number, sqlite3_column_double(statement, column)).ptr;
            out.append(number, end);
            break;
        }
        case SQLITE_NULL:
            out += "null";
            break;
        default:
            detail::write_json_string(out, sqlite3_column_text(statement, column),
                                      sqlite3_column_bytes(statement, column));
        }
    }

    CapturedReads m_reads;
    bool m_own_transaction = true;
    sqlite3* m_db = nullptr;
    std::vector<sqlite3_stmt*> m_prepared;  // null for a statement left out
    size_t m_runs = 0;
};

// Times `measured` and the floor one after the other in each iteration; the iteration's
// time is `measured`'s (use UseManualTime). Counters: `floor_ms`, the floor's mean;
// `ratio`, the measured mean over it; with `json`, `sql_ms`, the floor's statements without
// the JSON; `statement_runs`, the statements the floor runs per read.
inline void time_against_floor(benchmark::State& state, StatementFloor& floor, bool json,
                               const std::function<void()>& measured) {
    using Clock = std::chrono::steady_clock;
    double measured_seconds = 0, floor_seconds = 0, sql_seconds = 0;
    std::string out;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        measured();
        if (state.error_occurred())
            break;
        const auto floor_started = Clock::now();
        bytes += floor.run(json, out);
        const auto floor_ended = Clock::now();
        if (json) {
            bytes += floor.run(false, out);
            sql_seconds += std::chrono::duration<double>(Clock::now() - floor_ended).count();
        }
        const double seconds = std::chrono::duration<double>(floor_started - started).count();
        measured_seconds += seconds;
        floor_seconds += std::chrono::duration<double>(floor_ended - floor_started).count();
        state.SetIterationTime(seconds);
    }
    benchmark::DoNotOptimize(bytes);
    const double iterations = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["floor_ms"] = floor_seconds * 1000 / iterations;
    state.counters["ratio"] = floor_seconds > 0 ? measured_seconds / floor_seconds : 0;
    if (json)
        state.counters["sql_ms"] = sql_seconds * 1000 / iterations;
    state.counters["statement_runs"] = static_cast<double>(floor.runs());
}

}  // namespace tovik::bench
