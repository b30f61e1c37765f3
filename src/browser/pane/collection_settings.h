#pragma once
// The settings of a page collection, as a collecting step stores them and its form shows
// them: the job title words of an employer board, how long to wait for results, which
// page elements show that the page is ready, that it has no results, and which card
// around a link holds its surrounding text, how its links are read, and the page a reading
// step expects. The page bridge waits and reads with them, a failed read is reopened at
// the page they name, and the steps area lists them in its step type table.

#include <string_view>

#include "records/workers/step_setting.h"

namespace tovik::browser {

// The words a job title must hold when an employer board is read; blank keeps every title.
inline constexpr records::StepSetting lever_job_role{
    .key = "leverJobRole",
    .label = "Words in the job title",
    .help = "Check every opening on this employer board. Leave blank to include all titles.",
};
inline constexpr records::StepSetting collection_timeout_ms{
    .key = "collectionTimeoutMs",
    .label = "Wait for results (milliseconds)",
    .kind = records::SettingKind::number,
    .minimum = 0,
    .maximum = 15000,
    .default_value = "5000",
    .advanced = true,
};
inline constexpr records::StepSetting ready_selector{
    .key = "readySelector",
    .label = "Page-ready element (CSS selector)",
    .size_limit = 2000,
    .advanced = true,
};
inline constexpr records::StepSetting empty_state_selector{
    .key = "emptyStateSelector",
    .label = "No-results message (CSS selector)",
    .size_limit = 2000,
    .advanced = true,
};
inline constexpr records::StepSetting capture_context{
    .key = "captureContext",
    .label = "Collect surrounding text for each link",
    .kind = records::SettingKind::toggle,
    .default_value = "false",
    .advanced = true,
};
inline constexpr records::StepSetting context_selector{
    .key = "contextSelector",
    .label = "Surrounding card (CSS selector)",
    .size_limit = 2000,
    .advanced = true,
};
// The page a reading step expects to read, and whether its fragment (a hash-routed view)
// must match too: a reading step whose page shows another address stops.
inline constexpr records::StepSetting expected_page_url{
    .key = "expectedPageUrl",
    .kind = records::SettingKind::url,
};
inline constexpr records::StepSetting match_source_fragment{
    .key = "matchSourceFragment",
    .kind = records::SettingKind::toggle,
};

// How the page bridge reads the links of a collection: without tracking parameters and
// repeats, with the page each link was found on, only the links whose path matches a
// pattern, and only the listings on the page's own website.
inline constexpr records::StepSetting canonicalize{
    .key = "canonicalize",
    .label = "Remove tracking and duplicates",
    .kind = records::SettingKind::toggle,
    .advanced = true,
};
inline constexpr records::StepSetting record_source_page{
    .key = "recordSourcePage",
    .kind = records::SettingKind::toggle,
};
inline constexpr records::StepSetting url_path_pattern{.key = "urlPathPattern"};
inline constexpr records::StepSetting same_origin_listings{
    .key = "sameOriginListings",
    .kind = records::SettingKind::toggle,
};
// The rental board, Craigslist search and Reddit search a reading step reads. Like the
// expected page, each names the page a failed read reopens.
inline constexpr records::StepSetting appfolio_board{
    .key = "appfolioBoard",
    .kind = records::SettingKind::url,
};
inline constexpr records::StepSetting craigslist_search{
    .key = "craigslistSearch",
    .kind = records::SettingKind::url,
};
inline constexpr records::StepSetting reddit_search_url{
    .key = "redditSearchUrl",
    .kind = records::SettingKind::url,
};
// The settings that name the one fixed page a reading step reads, in the order a failed
// read looks for the page to reopen.
inline constexpr std::string_view k_read_page_address_keys[] = {expected_page_url.key, craigslist_search.key,
                                                                appfolio_board.key, reddit_search_url.key};
// What a news reading step looks for in each article; a read that has one is not reopened
// at a fixed page.
inline constexpr records::StepSetting article_brief{.key = "articleBrief"};

}  // namespace tovik::browser
