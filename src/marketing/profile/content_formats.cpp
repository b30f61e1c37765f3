/*
 * Keeps the table of writing formats in constant memory and answers lookups from it by linear
 * scan. The listing and the search both walk the same array, so a row added there reaches both
 * without further edits.
 */
#include "marketing/profile/content_formats.h"

#include <nlohmann/json.hpp>

namespace tovik::marketing {

namespace {

constexpr MarketingFormat k_formats[] = {
    {"instagram_post", "Instagram caption", 2200},
    {"facebook_post", "Facebook post", 5000},
    {"x_post", "X post", 280},
    {"x_thread", "X thread", 2800},
    {"linkedin_post", "LinkedIn post", 3000},
    {"reddit_post", "Reddit post draft", 8000},
    {"tiktok_text", "TikTok text", 2200},
    {"short_video_script", "Short-video script", 5000},
    {"blog_outline", "Blog outline", 6000},
    {"blog_article", "Bounded blog article", 8000},
    {"seo_brief", "SEO brief", 6000},
    {"seo_title", "SEO title", 70},
    {"seo_meta_description", "Meta description", 160},
    {"newsletter", "Newsletter", 8000},
    {"email", "Email", 5000},
    {"campaign_ideas", "Campaign ideas", 6000},
};

}  // namespace

std::span<const MarketingFormat> marketing_formats() {
    return k_formats;
}

// Returns a copy of the row, whose two text views point at string literals and so stay valid for
// the whole run. "x_post" stops at the third row with limit 280; "X_post" or " x_post" matches
// nothing.
std::optional<MarketingFormat> find_marketing_format(std::string_view id) {
    for (const MarketingFormat& format : k_formats)
        if (format.id == id)
            return format;
    return std::nullopt;
}

// Array order follows the table, and an explicit array keeps the answer a list.
nlohmann::json list_marketing_formats() {
    nlohmann::json list = nlohmann::json::array();
    for (const MarketingFormat& format : k_formats)
        list.push_back({{"id", format.id}, {"label", format.label}, {"maxCharacters", format.max_characters}});
    return list;
}

std::string_view empty_structured_fact_text() {
    return "[]";
}

}  // namespace tovik::marketing
