/*
 * Turns a stored website source back into fresh text. A refresh loads the source row, refuses what
 * cannot be fetched, fetches the page, judges the answer and passes the extracted text with its
 * provenance to create_marketing_source_version. That call decides whether a new version is
 * needed, and the worker's workspace is then read over the same connection. Every refusal before
 * that call returns with no version written.
 */
#include "marketing/sources/source_refresh.h"

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "marketing/fetch/page_text.h"
#include "marketing/fetch/public_web_source.h"
#include "marketing/sources/source_versions.h"
#include "marketing/tables/marketing_store.h"
#include "marketing/workspace/workspace.h"
#include "store/sqlite/query.h"
#include "store/time_and_ids/clock.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

constexpr std::size_t k_source_bytes = 5'000'000;

struct SourceRow {
    std::string worker_id;
    std::string source_type;
    std::optional<std::string> url;
};

}  // namespace

bool is_html_media_type(const std::string* content_type) {
    if (!content_type)
        return true;
    // One byte outside tab and 32 to 126 makes the whole header count as absent, so the page
    // passes. An empty header also satisfies all_of, which is why it is tested separately below.
    bool readable = std::all_of(content_type->begin(), content_type->end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 32 && byte <= 126);
    });
    if (!readable || content_type->empty())
        return true;
    std::string lowered = support::ascii_lowercase(*content_type);
    // A substring match lets parameters through: "Text/HTML; charset=utf-8" passes once lowered,
    // while "application/json" does not.
    return lowered.find("text/html") != std::string::npos || lowered.find("application/xhtml") != std::string::npos;
}

Result<nlohmann::json> refresh_marketing_source(std::string_view id) {
    store::Database connection = TRY(tables::open_database_with_foreign_keys());
    std::optional<SourceRow> source = TRY(store::query_row(
        connection, "SELECT worker_id,source_type,url FROM marketing_sources WHERE id=?1",
        [](const store::Row& row) -> Result<SourceRow> {
            return SourceRow{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
        },
        id));
    if (!source)
        return fail("Marketing source not found");
    if (source->source_type != "website")
        return fail("This source is edited directly and does not need a website refresh");
    if (!source->url)
        return fail("This source has no website address");
    support::Url address = TRY(fetch::check_public_web_source(*source->url));

    fetch::PublicFetchRequest request;
    request.address = address.href();
    request.user_agent = "Tovik/0.1 Marketing Source Reader";
    // One byte over the limit is requested so that a page of exactly 5,000,000 bytes can be told
    // from a longer one.
    request.max_body_bytes = k_source_bytes + 1;
    // A page whose body breaks off still brings its head, so that its status and its
    // media type are judged before the broken body is.
    request.cut_body = fetch::PublicFetchRequest::CutBody::answer_head;
    fetch::PublicPage page = TRY(fetch::fetch_public_website_source(request));
    if (page.response.status < 200 || page.response.status > 299)
        return fail("The website returned HTTP " + std::to_string(page.response.status));
    if (!is_html_media_type(page.response.header("content-type")))
        return fail("That source is not a readable website page");
    if (page.body_cut_short)
        return fail("Tovik could not read that website page");

    const std::string& body = page.response.body;
    bool truncated = body.size() > k_source_bytes || page.response.body_truncated;
    std::string text = fetch::extract_page_text(support::to_valid_utf8(body));
    // A body of 5,000,001 bytes is recorded as 5,000,000 read and truncated; one of 1,200 bytes as
    // 1,200 and whole, unless the fetch itself reported truncation.
    nlohmann::json provenance = {{"bytesRead", std::min(body.size(), k_source_bytes)},
                                 {"capturedAt", store::now_ms()},
                                 {"contentType", "text/html"},
                                 {"kind", "public_website"},
                                 {"pageWasTruncated", truncated},
                                 {"url", page.address.href()}};
    // The returned id or "unchanged" is not needed, as both lead to the same workspace answer.
    // Blank text fails here and leaves the current version in place.
    TRY(create_marketing_source_version(connection, id, text, provenance));
    return build_marketing_workspace(connection, source->worker_id);
}

}  // namespace tovik::marketing
