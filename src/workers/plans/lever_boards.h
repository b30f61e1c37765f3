#pragma once
// The address of a Lever job board page, as a posting reader may follow it.

#include <optional>
#include <string>
#include <string_view>

namespace tovik::workers {

// The address without its fragment when it is an https address on one of Lever's two
// public job-board hosts, without credentials or an explicit port, whose path is one
// non-empty segment of ASCII letters, digits, "_" and "-" (one trailing "/" allowed);
// nothing otherwise. Pure.
std::optional<std::string> normalize_lever_board_url(std::string_view text);

}  // namespace tovik::workers
