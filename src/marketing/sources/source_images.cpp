/*
 * Finds candidate images on the web pages a worker has approved as sources. The sources are read
 * from the store first, then each page is checked, fetched and scanned for image tags. A page that
 * fails gets a failed entry among the results and the others still go on; only a store error fails
 * the whole call.
 */
#include "marketing/sources/source_images.h"

#include <algorithm>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "marketing/fetch/page_text.h"
#include "marketing/fetch/public_web_source.h"
#include "marketing/sources/source_refresh.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/statement.h"
#include "support/text.h"

namespace tovik::marketing {

namespace {

// The part of a page that counts as complete. The fetch asks for one byte more, so that a longer
// page can be told from one of exactly this size.
constexpr std::size_t k_page_bytes = 1'000'000;
// Written in lower case because the tag's name is lowered before it is compared.
constexpr std::string_view k_featured_names[] = {"og:image", "og:image:secure_url", "twitter:image"};

struct ImageSource {
    std::string id;
    std::string label;
    std::string url;
};

// The first address of a srcset: the text before the first comma, then its first word.
std::optional<std::string> first_srcset_address(std::string_view srcset) {
    // "a.jpg 1x, b.jpg 2x" gives "a.jpg". Without a comma the whole text is taken, and a blank
    // first part gives nothing.
    std::vector<std::string> words = support::split_words(srcset.substr(0, srcset.find(',')));
    if (words.empty())
        return std::nullopt;
    return words.front();
}

// The plain address attributes are tried before the srcset forms, and the first attribute present
// settles the answer.
std::optional<std::string> img_address(std::string_view tag) {
    for (std::string_view name : {"src", "data-src", "data-lazy-src"})
        if (auto value = fetch::read_tag_attribute(tag, name))
            return value;
    for (std::string_view name : {"srcset", "data-srcset"})
        if (auto value = fetch::read_tag_attribute(tag, name))
            return first_srcset_address(*value);
    return std::nullopt;
}

// `name` is read only when the tag has no `property`, so a tag with an unrelated `property` is not
// featured whatever its `name` says.
bool is_featured_meta(std::string_view tag) {
    std::optional<std::string> name = fetch::read_tag_attribute(tag, "property");
    if (!name)
        name = fetch::read_tag_attribute(tag, "name");
    if (!name)
        return false;
    std::string lowered = support::ascii_lowercase(*name);
    return std::find(std::begin(k_featured_names), std::end(k_featured_names), lowered) != std::end(k_featured_names);
}

// Carries a message where a checked source has its image count and truncation flag; `status` tells
// the two forms apart.
nlohmann::json failed_result(const ImageSource& source, std::string message) {
    return {{"message", std::move(message)},
            {"sourceId", source.id},
            {"sourceLabel", source.label},
            {"status", "failed"}};
}

}  // namespace

std::vector<nlohmann::json> scan_page_images(std::string_view html, const support::Url& page) {
    // Lowering ASCII letters keeps every byte offset, so positions found in this copy cut the same
    // tag out of `html`, where addresses and labels keep their case.
    std::string lowered = support::ascii_lowercase(html);
    std::vector<nlohmann::json> candidates;
    std::set<std::string> seen;
    std::size_t position = 0;
    // The limit counts accepted images in page order, before the sort below; skipped tags and
    // duplicates do not use it up.
    while (candidates.size() < k_images_per_page) {
        std::size_t open = lowered.find('<', position);
        if (open == std::string::npos)
            break;
        std::size_t close = lowered.find('>', open);
        if (close == std::string::npos)
            break;
        // Moved past the tag before any `continue`, so each round advances and the loop ends.
        position = close + 1;
        std::string_view tag = html.substr(open, close - open + 1);
        std::string_view lowered_tag = std::string_view(lowered).substr(open, close - open + 1);
        std::optional<std::string> address;
        std::string label;
        int priority = 0;
        if (lowered_tag.size() >= 5 && lowered_tag.starts_with("<meta")) {
            if (!is_featured_meta(tag))
                continue;
            address = fetch::read_tag_attribute(tag, "content");
            label = "Featured product image";
        } else if (lowered_tag.starts_with("<img")) {
            address = img_address(tag);
            std::optional<std::string> alt = fetch::read_tag_attribute(tag, "alt");
            // An alt text of " Red shoe " becomes "Red shoe"; a missing or blank one gives the
            // general label.
            label = alt && !support::is_blank(*alt) ? std::string(support::trim_white_space(*alt)) : "Product image";
            priority = 1;
        } else {
            continue;
        }
        if (!address || address->starts_with("data:"))
            continue;
        // A relative address is resolved against the page: on /shop/item, "img/a.png" becomes
        // /shop/img/a.png. The public-source check has to follow, on the resolved form, because a
        // page can name any host.
        auto resolved = support::Url::parse(*address, &page);
        if (!resolved)
            resolved = support::Url::parse(*address);
        if (!resolved || !fetch::check_public_web_source(resolved->href()))
            continue;
        std::string image_url = resolved->href();
        // Compared after resolving, so a relative and an absolute spelling of one image count
        // once. The first occurrence keeps its label and priority.
        if (!seen.insert(image_url).second)
            continue;
        candidates.push_back({{"imageUrl", std::move(image_url)}, {"label", std::move(label)}, {"priority", priority}});
    }
    // Featured images move to the front, and the stable sort keeps page order within each
    // priority: 1, 0, 1 becomes 0, 1, 1 with the two ordinary images in their old order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const nlohmann::json& a, const nlohmann::json& b) {
        return a["priority"].get<int>() < b["priority"].get<int>();
    });
    return candidates;
}

Result<nlohmann::json> list_marketing_source_images(std::string_view worker_id) {
    std::vector<ImageSource> sources;
    {
        // The block closes the statement and the connection before the first fetch, so no store
        // handle is held while pages load.
        store::Database connection = TRY(tables::open_database_with_foreign_keys());
        // The four oldest ready websites at most. Rows without an address are left out here, since
        // the reader below takes the column as required text.
        store::Statement statement = TRY(connection.prepare(
            "SELECT id,label,url FROM marketing_sources WHERE worker_id=?1 AND source_type='website' "
            "AND status='ready' AND url IS NOT NULL ORDER BY created_at LIMIT 4"));
        TRY(statement.bind_all(worker_id));
        sources = TRY(store::list_rows(statement, [](const store::Row& row) -> Result<ImageSource> {
            return ImageSource{TRY(row.text(0)), TRY(row.text(1)), TRY(row.text(2))};
        }));
    }
    nlohmann::json images = nlohmann::json::array();
    nlohmann::json results = nlohmann::json::array();
    for (const ImageSource& source : sources) {
        auto address = fetch::check_public_web_source(source.url);
        if (!address) {
            results.push_back(failed_result(source, address.error()));
            continue;
        }
        fetch::PublicFetchRequest request;
        request.address = address->href();
        request.user_agent = "Tovik/0.1 Marketing Media Reader";
        // A body of 1,000,001 bytes is thus reported as truncated, one of 1,000,000 is not.
        request.max_body_bytes = k_page_bytes + 1;
        // A page whose body breaks off still brings its head, so that its status and its
        // media type are judged before the broken body is.
        request.cut_body = fetch::PublicFetchRequest::CutBody::answer_head;
        auto page = fetch::fetch_public_website_source(request);
        if (!page) {
            results.push_back(failed_result(source, page.error()));
            continue;
        }
        if (page->response.status < 200 || page->response.status > 299) {
            results.push_back(failed_result(source, "The page returned HTTP " + std::to_string(page->response.status)));
            continue;
        }
        if (!is_html_media_type(page->response.header("content-type"))) {
            results.push_back(failed_result(source, "The approved source is not an HTML product page"));
            continue;
        }
        // A body that broke off fails the source, whereas one that is merely too long is still
        // scanned and only flagged as truncated.
        if (page->body_cut_short) {
            results.push_back(failed_result(source, "Tovik could not read the product page"));
            continue;
        }
        const std::string& body = page->response.body;
        bool truncated = body.size() > k_page_bytes || page->response.body_truncated;
        // Relative addresses resolve against the address the fetch reports, not the stored one.
        // The text is made valid UTF-8 first because labels cut from it go into JSON, and the JSON
        // library throws on invalid bytes when it writes them out.
        std::vector<nlohmann::json> found = scan_page_images(support::to_valid_utf8(body), page->address);
        for (nlohmann::json& candidate : found) {
            candidate["pageUrl"] = address->href();
            candidate["resolvedPageUrl"] = page->address.href();
            candidate["sourceId"] = source.id;
            candidate["sourceLabel"] = source.label;
        }
        results.push_back({{"imagesFound", found.size()},
                           {"pageWasTruncated", truncated},
                           {"sourceId", source.id},
                           {"sourceLabel", source.label},
                           {"status", "checked"}});
        // Appended source by source, so the priority order holds within one page and not across
        // the whole list.
        for (nlohmann::json& candidate : found)
            images.push_back(std::move(candidate));
    }
    // `sourcesChecked` counts the failed sources too: four sources of which one failed still give
    // 4.
    return nlohmann::json{{"images", std::move(images)},
                          {"sourceResults", std::move(results)},
                          {"sourcesChecked", sources.size()}};
}

}  // namespace tovik::marketing
