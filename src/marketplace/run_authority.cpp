#include "marketplace/run_authority.h"

#include "store/statement.h"

namespace tovik::marketplace {

Result<std::optional<records::FrozenAuthority>> load_or_freeze_marketplace_run_authority(
    store::Database& connection, std::string_view run_id) {
    auto statement = TRY(connection.prepare(
        "SELECT authority_json FROM marketplace_run_authorities WHERE run_id = ?1"));
    TRY(statement.bind_text(1, run_id));
    if (!TRY(statement.step()))
        return std::optional<records::FrozenAuthority>{};
    auto text = TRY(statement.row().text(0));
    return std::optional<records::FrozenAuthority>{TRY(records::read_frozen_authority(text))};
}

}  // namespace tovik::marketplace
