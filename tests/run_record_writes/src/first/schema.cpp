// A trigger body is schema; the table below is created here first.
constexpr const char* k_ddl = R"sql(
CREATE TABLE IF NOT EXISTS notes (id TEXT PRIMARY KEY);
CREATE TRIGGER t AFTER UPDATE OF status ON worker_step_runs
BEGIN
    UPDATE worker_step_attempts SET status = NEW.status;
END)sql";
