#include "marketing/sources/source_versions.h"

#include <optional>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketing/fetch/public_web_source.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/workspace.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/answer_after_commit.h"
#include "support/crypto.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

constexpr std::size_t k_summary_characters = 200;

// The content up to its first line feed, full stop or vertical bar, cut to 200
// characters (code points, so a cut never splits one).
std::string summary_of(std::string_view content) {
    std::string_view first = content.substr(0, content.find_first_of("\n.|"));
    std::string summary;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < first.size() && characters < k_summary_characters; ++characters) {
        std::size_t length = 1;
        unsigned char lead = static_cast<unsigned char>(first[i]);
        if (lead >= 0xf0)
            length = 4;
        else if (lead >= 0xe0)
            length = 3;
        else if (lead >= 0xc0)
            length = 2;
        summary.append(first.substr(i, length));
        i += length;
    }
    return summary;
}

}  // namespace

Result<std::string> create_marketing_source_version(store::Database& connection, std::string_view source_id,
                                                    std::string_view content, const nlohmann::json& provenance) {
    if (support::is_blank(content))
        return fail("The source did not contain readable material");
    // The version and the update that makes it current commit together, so an interruption
    // between them cannot leave a version its source never points to. The latest version is
    // read under the same write lock, so two refreshes cannot number the same version. A
    // caller's open transaction (the first version of a new source) holds them instead.
    std::optional<store::Transaction> own;
    if (connection.is_autocommit())
        own.emplace(TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate)));
    struct Latest {
        std::int64_t number;
        std::string hash;
        std::string content;
    };
    auto latest = TRY(store::query_row(
        connection,
        "SELECT version_number,content_hash,content FROM marketing_source_versions WHERE source_id=?1 "
        "ORDER BY version_number DESC LIMIT 1",
        [](const store::Row& row) -> Result<Latest> {
            return Latest{TRY(row.integer(0)), TRY(row.text(1)), TRY(row.text(2))};
        },
        source_id));
    std::string hash = support::sha1_hex(content);
    if (latest && latest->hash == hash) {
        if (own)
            TRY(own->commit());
        return std::string("unchanged");
    }
    std::string id = store::new_id("marketing-source-version");
    nlohmann::json diff = {{"changed", latest.has_value()},
                           {"newHash", hash},
                           {"newLength", content.size()},
                           {"previousHash", latest ? nlohmann::json(latest->hash) : nlohmann::json()},
                           {"previousLength", latest ? nlohmann::json(latest->content.size()) : nlohmann::json()}};
    nlohmann::json facts = nlohmann::json::array(
        {{{"factType", "source_summary"}, {"sourceVersionId", id}, {"value", summary_of(content)}}});
    TRY(store::execute(connection,
                       "INSERT INTO marketing_source_versions(id,source_id,version_number,content,content_hash,"
                       "extracted_facts_json,provenance_json,diff_json,created_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9)",
                       id, source_id, latest ? latest->number + 1 : 1, content, hash, json::to_text(facts),
                       json::to_text(provenance), json::to_text(diff), store::now_ms()));
    TRY(store::execute(connection,
                       "UPDATE marketing_sources SET current_version_id=?2,status='ready',updated_at=?3 WHERE id=?1",
                       source_id, id, store::now_ms()));
    if (own)
        TRY(own->commit());
    return id;
}

Result<nlohmann::json> add_marketing_source(const records::MarketingSourceInput& input) {
    if (support::is_blank(input.label))
        return fail("Give this source a recognizable name");
    if (input.source_type == "website") {
        if (!input.url)
            return fail("Add the public website address");
        TRY(fetch::check_public_web_source(*input.url));
    } else if (input.source_type != "description" && input.source_type != "product_profile") {
        return fail("Unsupported marketing source type");
    }
    {
        auto connection = TRY(tables::open_database_with_foreign_keys());
        // The source and the content the user typed into it commit together: a source
        // shown "pending" with its typed content lost would be all that an interruption
        // between the two writes left.
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        std::string id = store::new_id("marketing-source");
        std::int64_t now = store::now_ms();
        TRY(store::execute(connection,
                           "INSERT INTO marketing_sources(id,worker_id,source_type,label,url,status,created_at,updated_at) "
                           "VALUES(?1,?2,?3,?4,?5,'pending',?6,?6)",
                           id, input.worker_id, input.source_type, input.label, input.url, now));
        if (input.content && !support::is_blank(*input.content))
            TRY(create_marketing_source_version(connection, id, *input.content,
                                                {{"capturedAt", now}, {"kind", "user_entered"}}));
        TRY(transaction.commit());
    }
    // The source has been saved: reading the workspace back must not answer that it was not.
    return support::answer_after_commit([&] { return get_marketing_workspace(input.worker_id); });
}

}  // namespace tovik::marketing
