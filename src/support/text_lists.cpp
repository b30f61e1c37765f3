/*
 * Scans a list from the front for an equal element, the braced-list overload passing its array on
 * as a span, and copies lists into owned strings.
 */
#include "support/text_lists.h"

#include <algorithm>

namespace tovik::support {

bool contains(std::span<const std::string_view> list, std::string_view value) {
    return std::ranges::find(list, value) != list.end();
}

bool contains(std::initializer_list<std::string_view> list, std::string_view value) {
    return contains(std::span<const std::string_view>(list.begin(), list.size()), value);
}

std::vector<std::string> copy_texts(std::span<const std::string_view> list) { return {list.begin(), list.end()}; }

}  // namespace tovik::support
