/*
 * Saves a user's pack of published tasks as a new private draft version in one transaction. A
 * request ID that already has a receipt is answered from it; otherwise the version is chosen, the
 * input checked, and the manifest built and hashed. The checks of the input come before the first
 * write, so a refusal changes nothing. Then earlier versions are superseded, the pack and its
 * items inserted, the receipt added when there is a request ID, and the pack read back before the
 * commit.
 */
#include "marketplace/pack_saving.h"

#include <limits>
#include <set>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "library/packs.h"
#include "library/save_receipts.h"
#include "marketplace/library_releases.h"
#include "records/engine/json_forms.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/text_checks/secret_scans.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::marketplace {

namespace {

constexpr const char* k_pack_changed = "This pack has changed. Reopen the latest saved version before editing it.";

// The request as read, written anew: the input in its declared order (absent optional
// members as null, texts untrimmed), then the expected version.
std::string pack_save_intent(const records::SaveMarketplacePackInput& input, std::optional<uint32_t> expected) {
    // Since the texts are hashed untrimmed, a repeated request ID with one extra space in a name
    // counts as a different save. An expected version of 3 ends the hashed text with ,3] and an
    // absent one with ,null].
    std::string text = "[" + records::write_text(input) + ",";
    text += expected ? std::to_string(*expected) : "null";
    return support::sha256_hex(text + "]");
}

Result<std::string> trimmed_required(std::string_view text, std::string_view label) {
    std::string_view trimmed = support::trim_white_space(text);
    if (trimmed.empty())
        return fail(std::string(label) + " is required");
    return std::string(trimmed);
}

Result<std::string> pack_currency(const std::optional<std::string>& given) {
    // Only an absent currency becomes USD; a blank one is refused. The trimmed view may point into
    // the temporary from value_or, so it is copied within this same expression. Lower-case eur
    // with blanks around it becomes EUR, while usdt fails on length.
    std::string currency(support::trim_white_space(given.value_or("USD")));
    for (char& c : currency)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    bool three_letters = currency.size() == 3;
    for (char c : currency)
        three_letters = three_letters && c >= 'A' && c <= 'Z';
    if (!three_letters)
        return fail("Use a three-letter currency such as USD.");
    return currency;
}

struct PackVersion {
    std::string id;
    uint32_t version = 1;
};

// ID and expected version must come together or not at all. With both, the expected version must
// be the latest private draft, so 3 yields 4 only while 3 is current; an edit made from an older
// version is refused.
Result<PackVersion> next_pack_version(store::Database& connection, const std::optional<std::string>& id,
                                      std::optional<uint32_t> expected) {
    if (!id && !expected)
        return PackVersion{store::new_id("marketplace-pack"), 1};
    if (!id || !expected)
        return fail(k_pack_changed);
    auto latest = TRY(store::query_row(
        connection,
        "SELECT version FROM task_marketplace_packs WHERE id=?1 AND visibility='private' AND status='draft' ORDER BY "
        "version DESC LIMIT 1",
        [](const store::Row& row) { return row.integer(0); }, *id));
    if (!latest || *latest != static_cast<int64_t>(*expected))
        return fail(k_pack_changed);
    // Adding one to the largest uint32_t would wrap to 0.
    if (*expected == std::numeric_limits<uint32_t>::max())
        return fail("Pack version limit reached");
    return PackVersion{*id, *expected + 1};
}

// The package digest of each item, checked as the user's own active private release.
Result<std::vector<std::string>> member_release_digests(store::Database& connection,
                                                        const std::vector<records::MarketplacePackItemReference>& items) {
    struct Row {
        std::string visibility;
        std::string author;
        std::string package_json;
    };
    std::vector<std::string> digests;
    for (const records::MarketplacePackItemReference& item : items) {
        auto row = TRY(store::query_row(
            connection,
            "SELECT visibility,author,package_json FROM task_marketplace_packages WHERE id=?1 AND version=?2 AND "
            "status='active'",
            [](const store::Row& r) -> Result<Row> { return Row{TRY(r.text(0)), TRY(r.text(1)), TRY(r.text(2))}; },
            item.package_id, item.package_version));
        if (!row)
            return fail("One of the selected tasks is no longer available.");
        if (row->visibility != "private" || row->author != "You")
            return fail("A sellable pack may contain only tasks you published.");
        library::SavedRelease release =
            TRY(load_saved_release_task(connection, item.package_id, item.package_version, row->package_json));
        // One digest is added per item in input order, so a digest and its item share an index in
        // the manifest.
        digests.push_back(std::move(release.fingerprint));
    }
    return digests;
}

}  // namespace

Result<records::MarketplacePack> store_marketplace_pack(store::Database& connection,
                                                        const records::SaveMarketplacePackInput& input,
                                                        std::optional<uint32_t> expected_version,
                                                        const std::optional<std::string>& request_id) {
    // Immediate takes the write lock now, so no other writer can change the latest version between
    // reading it and inserting the next.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));

    std::string intent;
    std::string receipt_key;
    if (request_id) {
        if (!library::is_save_request_id(*request_id))
            return fail("Invalid library save request ID.");
        intent = pack_save_intent(input, expected_version);
        receipt_key = "pack/" + *request_id;
        // The receipt must be looked up before the version check: if the first try saved version 4
        // from expected 3, a retry still says 3 and would be refused as outdated. For a new pack,
        // a retry would create a second one.
        if (auto receipt = TRY(library::find_save_receipt(connection, receipt_key))) {
            if (receipt->intent_digest != intent)
                return fail("This request belongs to a different pack save.");
            return library::check_private_pack_exists(connection, receipt->package_id, receipt->version);
        }
    }

    PackVersion target = TRY(next_pack_version(connection, input.id, expected_version));
    std::string name = TRY(trimmed_required(input.name, "Pack name"));
    std::string summary = TRY(trimmed_required(input.summary, "Pack summary"));
    std::string category = TRY(trimmed_required(input.category, "Pack category"));
    if (input.items.size() < 2)
        return fail("Choose at least two tasks for a pack.");
    // The set holds views into input.items, which outlives it. Only the package ID counts, so two
    // versions of one task are a repeat.
    std::set<std::string_view> packages;
    for (const records::MarketplacePackItemReference& item : input.items)
        if (!packages.insert(item.package_id).second)
            return fail("A pack cannot include the same task twice.");
    std::string currency = TRY(pack_currency(input.currency));
    if (input.price_minor && *input.price_minor < 0)
        return fail("Price cannot be negative.");
    std::string license = input.license_type.value_or("single_account");
    if (license != "single_account" && license != "business" && license != "unlimited_updates")
        return fail("Choose a supported pack license.");
    std::vector<std::string> digests = TRY(member_release_digests(connection, input.items));

    nlohmann::json items = nlohmann::json::array();
    for (const records::MarketplacePackItemReference& item : input.items)
        items.push_back(records::to_value(item));
    // The content digest is taken over the text of this object. It includes the pack ID and
    // version, so saving the same content again as the next version gives another digest. An
    // absent price is null, distinct from 0.
    nlohmann::json manifest = {
        {"category", category},
        {"commercialPolicyVersion", 1},
        {"currency", currency},
        {"items", std::move(items)},
        {"licenseType", license},
        {"name", name},
        {"packId", target.id},
        {"priceMinor", input.price_minor ? nlohmann::json(*input.price_minor) : nlohmann::json(nullptr)},
        {"releaseDigests", digests},
        {"schemaVersion", 2},
        {"summary", summary},
        {"version", target.version},
    };
    if (!store::json_has_no_secret_fields(manifest))
        return fail("This pack contains non-portable information.");
    std::string manifest_text = tovik::json::to_text(manifest);
    std::string content_digest = support::sha256_hex(manifest_text);

    int64_t now = store::now_ms();
    // This must run before the insert: it matches by ID, not version, and would otherwise
    // supersede the new row as well. Going from 3 to 4, row 3 loses its draft status; a new pack
    // matches nothing.
    TRY(store::execute(connection,
                       "UPDATE task_marketplace_packs SET status='superseded',updated_at=?2 WHERE id=?1 AND status NOT "
                       "IN ('deleted','superseded')",
                       target.id, now));
    TRY(store::execute(connection,
                       "INSERT INTO task_marketplace_packs(id,version,name,summary,category,status,visibility,"
                       "price_minor,currency,license_type,manifest_json,content_digest,commercial_state,created_at,"
                       "updated_at) VALUES(?1,?2,?3,?4,?5,'draft','private',?6,?7,?8,?9,?10,'not_connected',?11,?11)",
                       target.id, target.version, name, summary, category, input.price_minor, currency, license,
                       manifest_text, content_digest, now));
    for (size_t position = 0; position < input.items.size(); ++position)
        TRY(store::execute(connection,
                           "INSERT INTO task_marketplace_pack_items(pack_id,pack_version,position,package_id,"
                           "package_version) VALUES(?1,?2,?3,?4,?5)",
                           target.id, target.version, static_cast<int64_t>(position), input.items[position].package_id,
                           input.items[position].package_version));
    // The receipt shares the transaction with the pack, so a retry cannot find a receipt for a
    // save that was not committed.
    if (request_id)
        TRY(library::insert_save_receipt(connection, receipt_key, {intent, target.id, target.version}));
    records::MarketplacePack saved = TRY(library::check_private_pack_exists(connection, target.id, target.version));
    TRY(transaction.commit());
    return saved;
}

}  // namespace tovik::marketplace
