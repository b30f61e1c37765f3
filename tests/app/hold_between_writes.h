#pragma once
// Another program's write lock on the store taken between two writes of a process of the
// test, and a task whose many steps each take a moment, for tests of the carriers of runs.

#include <signal.h>
#include <sys/wait.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/local_worker_rows.h"

namespace tovik::testing {

// A task of `steps` local steps that each take a moment: one item made, then kept again and
// again.
inline std::string quick_steps_worker_sql(const std::string& id, int steps) {
    std::vector<WorkerStepRow> rows = {{"create_items", R"({"items":[{"title":"One"}]})"}};
    for (int n = 1; n < steps; ++n)
        rows.push_back({"limit_items", R"({"maximum":10})"});
    return local_worker_sql(id, rows);
}

// Another program's write lock on the store, taken between two writes of `carrier`, a
// process of the test, which writes one transaction after another too closely for a
// waiting connection to come in between: the carrier is stopped a moment, and let go again
// once the lock is taken (or, stopped inside a write, at once, to try again). Held until the
// object ends.
class HoldBetweenWrites {
public:
    HoldBetweenWrites(const std::filesystem::path& store_file, pid_t carrier) {
        if (sqlite3_open_v2(store_file.c_str(), &m_connection, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return;
        for (int tries = 0; tries < 10000 && !m_holds; ++tries) {
            ::kill(carrier, SIGSTOP);
            int status = 0;
            ::waitpid(carrier, &status, WUNTRACED);
            m_holds = sqlite3_exec(m_connection, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
            ::kill(carrier, SIGCONT);
            if (!m_holds)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    HoldBetweenWrites(const HoldBetweenWrites&) = delete;
    HoldBetweenWrites& operator=(const HoldBetweenWrites&) = delete;
    ~HoldBetweenWrites() {
        if (m_holds)
            sqlite3_exec(m_connection, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(m_connection);
    }
    bool holds() const { return m_holds; }

private:
    sqlite3* m_connection = nullptr;
    bool m_holds = false;
};

}  // namespace tovik::testing
