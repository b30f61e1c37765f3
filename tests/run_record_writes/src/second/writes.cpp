// Writes the run records outside their owner; reads stay allowed.
constexpr const char* k_pause = "UPDATE workers SET status='paused' WHERE id=?1";
constexpr const char* k_read = "SELECT status FROM worker_runs WHERE id=?1";
constexpr const char* k_add =
    "INSERT OR IGNORE INTO worker_step_runs(id) VALUES(?1)";
// The word update in prose does not count: update workers by hand.
constexpr const char* k_drop = R"sql(DELETE FROM worker_step_attempts WHERE id=?1)sql";
