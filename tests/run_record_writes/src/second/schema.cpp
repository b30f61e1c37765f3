// Creates a table the first area creates too.
constexpr const char* k_ddl = "CREATE TABLE notes (id TEXT PRIMARY KEY)";
