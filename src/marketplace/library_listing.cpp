/*
 * Builds the list behind the library page and marks releases in it as deleted. Built-in starters
 * are turned into entries directly. Each stored row is mapped by column position, and its package
 * text is parsed again to fill in the step count, setup needs and compatibility status. A package
 * that cannot be used changes how its entry looks, while an error from the store ends the whole
 * list.
 */
#include "marketplace/library_listing.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "library/task_package_validation.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/statement.h"
#include "workers/templates/templates.h"

namespace tovik::marketplace {
namespace {

records::LibraryEntry starter_entry(const records::PlanTemplate& starter) {
    records::LibraryEntry entry;
    entry.id = "starter:" + starter.id;
    entry.version = starter.version;
    entry.entry_kind = "starter";
    entry.visibility = "bundled";
    entry.category = starter.category;
    entry.name = starter.name;
    entry.summary = starter.description;
    entry.author = "Tovik";
    entry.status = "active";
    entry.step_count = starter.steps.size();
    entry.setup_requirements = starter.setup_requirements;
    return entry;
}

// The package of a stored text read for its shape only: the listing shows what it can
// and leaves the screening and the receipt to the loaders that act on a release.
std::optional<records::PortableMarketplaceTask> read_listed_package(std::string_view text) {
    // Both a text that is not JSON and JSON of another shape end as nullopt, so the caller has one
    // case to handle.
    auto value = tovik::json::parse(text);
    if (!value)
        return std::nullopt;
    auto task = records::read_from_value<records::PortableMarketplaceTask>(*value);
    if (!task)
        return std::nullopt;
    return std::move(*task);
}

// The column numbers follow the SELECT in `list_task_marketplace`; a column added or moved there
// must be moved here too.
Result<records::LibraryEntry> stored_entry(const store::Row& row) {
    records::LibraryEntry entry;
    entry.id = TRY(row.text(0));
    entry.version = TRY(row.optional_u32(1)).value_or(0);
    entry.visibility = TRY(row.text(2));
    entry.category = TRY(row.text(3));
    entry.name = TRY(row.text(4));
    entry.summary = TRY(row.text(5));
    entry.author = TRY(row.text(6));
    std::string status = TRY(row.text(7));
    std::optional<records::PortableMarketplaceTask> package = read_listed_package(TRY(row.text(8)));
    entry.source_worker_id = TRY(row.optional_text(9));
    entry.created_at = TRY(row.integer(10));
    entry.updated_at = TRY(row.integer(11));
    // The restricted status is tested before the package, so such a row keeps it even when its
    // text no longer reads. Any other status is shown only if the package passes the check: an
    // 'active' row with a broken text is listed as "incompatible".
    if (status == "publisher_restricted")
        entry.status = status;
    else if (package && library::validate_task_package(*package))
        entry.status = status;
    else
        entry.status = "incompatible";
    // Depends on the shape alone, not on the check above: an incompatible package that still reads
    // shows its steps and notes, and one that does not read keeps the defaults.
    if (package) {
        entry.setup_notes = package->description;
        entry.step_count = package->plan.steps.size();
        entry.setup_requirements = package->setup_requirements;
    }
    return entry;
}

}  // namespace

Result<std::vector<records::LibraryEntry>> list_task_marketplace(store::Database& connection) {
    std::vector<records::LibraryEntry> entries;
    for (const records::PlanTemplate& starter : workers::list_template_plan_definitions())
        entries.push_back(starter_entry(starter));
    store::Statement statement = TRY(connection.prepare(
        "SELECT id,version,visibility,category,name,summary,author,status,package_json,source_worker_id,"
        "created_at,updated_at FROM task_marketplace_packages WHERE status!='deleted' ORDER BY updated_at DESC"));
    while (TRY(statement.step()))
        entries.push_back(TRY(stored_entry(statement.row())));
    return entries;
}

Result<> remove_marketplace_task(store::Database& connection, std::string_view id, uint32_t version, int64_t now) {
    store::Statement statement = TRY(connection.prepare(
        "UPDATE task_marketplace_packages SET status='deleted',updated_at=?3 WHERE id=?1 AND version=?2 "
        "AND visibility IN ('private','downloaded')"));
    TRY(statement.bind_all(id, static_cast<int64_t>(version), now));
    TRY(statement.run());
    // No row changed means the id and version are unknown or the row has another visibility. The
    // status is not part of the condition.
    if (connection.changes() == 0)
        return fail("Only tasks in your private library can be removed.");
    return {};
}

}  // namespace tovik::marketplace
