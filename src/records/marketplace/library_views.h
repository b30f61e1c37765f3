#pragma once
// The local task library as the user interface lists it: one package version with values
// taken from its portable task document, and one pack version with its items.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "records/marketplace/portable_task.h"
#include "records/engine/record_declaration.h"

namespace tovik::records {

struct LibraryEntry {
    std::optional<std::string> setup_notes;  // the document's `description`
    std::string id;
    uint32_t version = 0;
    std::string entry_kind = "private";
    std::string visibility;
    std::string category;
    std::string name;
    std::string summary;
    std::string author;
    std::string status;  // "incompatible" for a document that fails to parse or check
    uint64_t step_count = 0;
    std::vector<std::string> setup_requirements;
    bool credentials_included = false;
    bool local_files_included = false;
    std::optional<std::string> source_worker_id;
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

struct MarketplacePack {
    std::string id;
    uint32_t version = 0;
    std::string name;
    std::string summary;
    std::string category;
    std::string status;
    std::string visibility;
    std::optional<int64_t> price_minor;
    std::string currency;
    std::string license_type;
    std::string content_digest;
    std::vector<MarketplacePackItemReference> items;  // in position order
    std::string commercial_state;
    // Sale readiness is not computed from the pack: every pack is shown blocked on the
    // same six requirements.
    bool sale_ready = false;
    std::vector<std::string> blocking_requirements = {"creator_identity",   "payout_account",
                                                      "creator_terms",      "marketplace_review",
                                                      "payment_backend",    "tax_configuration"};
    int64_t created_at = 0;
    int64_t updated_at = 0;
};

const RecordSpec& record_spec(std::type_identity<LibraryEntry>);
const RecordSpec& record_spec(std::type_identity<MarketplacePack>);

}  // namespace tovik::records
