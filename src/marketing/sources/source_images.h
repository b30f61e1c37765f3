#pragma once
// Product pictures offered from the worker's own approved website sources: the featured
// image and the img elements of up to four pages, each page read once. Writes nothing;
// choosing a candidate is the creative media area's import.

#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"
#include "support/url.h"

namespace tovik::marketing {

// At most this many candidates are kept per page, the first in document order.
inline constexpr std::size_t k_images_per_page = 24;

// The candidates of one decoded page, featured images first and otherwise in document
// order, each address resolved against `page` and kept only when public and new on the
// page. Each element holds imageUrl, label and priority. Linear in the page's length.
std::vector<nlohmann::json> scan_page_images(std::string_view html, const support::Url& page);

// {images, sourceResults, sourcesChecked} over the worker's four oldest ready website
// sources; a page that cannot be used adds a failed result and never stops the others.
Result<nlohmann::json> list_marketing_source_images(std::string_view worker_id);

}  // namespace tovik::marketing
