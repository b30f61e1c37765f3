// The owner may write the run records.
constexpr const char* k_fail = "UPDATE worker_runs SET status='failed' WHERE id=?1";
