#pragma once
// The built-in table of marketing content formats: every format a marketing profile may
// choose and a draft may be written in, with the longest text each one takes. Drafts are
// measured in Unicode scalar values against `max_characters`.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::marketing {

struct MarketingFormat {
    std::string_view id;
    std::string_view label;
    std::int64_t max_characters;
};

// The sixteen formats in the order the pages list them. Never changes while running.
std::span<const MarketingFormat> marketing_formats();

// The format whose id equals `id` exactly (no trimming, no case folding), or none.
std::optional<MarketingFormat> find_marketing_format(std::string_view id);

// The answer of `list_marketing_formats`: one {id, label, maxCharacters} per format.
nlohmann::json list_marketing_formats();

// What a confirmed fact stores as its structured form when that form cannot be written
// as JSON: an empty list of parts.
std::string_view empty_structured_fact_text();

}  // namespace tovik::marketing
