#pragma once
// The origin under which the shell serves Tovik's own pages, and the test that tells an
// app page from a website by the URL loaded in a web view.

#include <string_view>

namespace tovik::platform::shell {

inline constexpr std::string_view app_scheme = "tovik";
inline constexpr std::string_view app_host = "localhost";
// Where every app page lives: app_scheme "://" app_host "/" followed by the path.
inline constexpr std::string_view app_origin = "tovik://localhost";

// True when `url` (a web view's current URL as the engine reports it, already in
// canonical form) is on the app origin: exactly "tovik://localhost" followed by nothing
// or by "/", "?" or "#". A user name, a port or any other host is not the app origin.
bool is_app_page_url(std::string_view url);

}  // namespace tovik::platform::shell
