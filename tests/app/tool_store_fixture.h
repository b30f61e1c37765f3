#pragma once
// A store that tests drive through tovik-invoke processes: a data folder of the test's, the
// environment pointing there, the store made by a first call, and what the calls answer.

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/invoke_process.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"

namespace tovik::testing {

// The store of the data folder `home`, opened for a test's own reads and writes.
inline store::Database store_in(const std::filesystem::path& home) {
    return MUST(store::open_database_at(home / "app.tovik.desktop" / "tovik.sqlite", store::OpenMode::ReadWrite));
}

// The one text value that `sql`, given `arguments` as ?1, ?2, ..., reads in the store of the
// data folder `home`; "(no row)" without a row.
template <class... Arguments>
std::string text_in(const std::filesystem::path& home, const std::string& sql, const Arguments&... arguments) {
    auto connection = store_in(home);
    auto row = MUST(store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); }, arguments...));
    return row.value_or("(no row)");
}

class ToolStore : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        ASSERT_EQ(invoke("list_workers", "{}"), 0) << answer();
    }

    InvokeFolders folders() const { return {m_home.path(), m_home.path() / "state"}; }
    std::filesystem::path answer_file(const std::string& name) const { return m_home.path() / name; }

    // A call of the tool, waited for; its exit code, its output in answer().
    int invoke(const std::string& command, const std::optional<std::string>& arguments,
               const std::filesystem::path& input = "/dev/null") {
        return wait_for_exit(start_invoke(folders(), command, arguments, answer_file("answer"), input));
    }
    std::string answer() const { return file_text(answer_file("answer")); }

    store::Database store() { return store_in(m_home.path()); }

    // The one text value that `sql`, given `arguments` as ?1, ?2, ..., reads; "(no row)"
    // without a row.
    template <class... Arguments>
    std::string text(const std::string& sql, const Arguments&... arguments) {
        return text_in(m_home.path(), sql, arguments...);
    }

    TemporaryDirectory m_home;
    ScopedEnvironment m_environment;
};

// A data folder of its own with its store, made by a first call as the fixture's is, for
// the cases of a test that run side by side, each on a store of its own: a wait of one
// case (another program's hold, a stopped process) then passes while the others work.
class CaseStore {
public:
    CaseStore() : m_made(wait_for_exit(start_invoke(folders(), "list_workers", "{}", answer_file("answer")))) {}

    // The first call's exit code: 0 once the store is made.
    int made() const { return m_made; }
    InvokeFolders folders() const { return {m_home.path(), m_home.path() / "state"}; }
    const std::filesystem::path& home() const { return m_home.path(); }
    std::filesystem::path answer_file(const std::string& name) const { return m_home.path() / name; }
    std::filesystem::path store_file() const { return m_home.path() / "app.tovik.desktop" / "tovik.sqlite"; }
    store::Database store() { return store_in(m_home.path()); }
    template <class... Arguments>
    std::string text(const std::string& sql, const Arguments&... arguments) {
        return text_in(m_home.path(), sql, arguments...);
    }

private:
    TemporaryDirectory m_home;
    int m_made;
};

}  // namespace tovik::testing
