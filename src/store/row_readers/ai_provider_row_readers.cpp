/*
 * Finds the ready providers and gathers their ids in a set; the collecting half also works alone
 * on a statement that the caller prepared.
 */
#include "store/row_readers/ai_provider_row_readers.h"

#include "store/row_readers/row_readers.h"

namespace tovik::store {

Result<std::set<std::string>> list_ready_provider_id_set(Statement& statement) {
    std::set<std::string> providers;
    while (TRY(statement.step()))
        providers.insert(TRY(read_text_row(statement.row())));
    return providers;
}

Result<std::set<std::string>> select_ready_provider_ids(Database& connection) {
    // The set would drop repeats anyway; DISTINCT only spares stepping through them.
    Statement statement = TRY(connection.prepare(
        "SELECT DISTINCT provider_id FROM ai_provider_configurations WHERE enabled=1 AND status='ready'"));
    return list_ready_provider_id_set(statement);
}

}  // namespace tovik::store
