#pragma once
// Website addresses that a task may declare or share: addresses without credentials or
// signed parameters, public hosts only, and the exact origins a repeated group may open.

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/workers/step_setting.h"
#include "support/result.h"
#include "support/url.h"

namespace tovik::browser {

// The exact website origins a repeated group's actions may open.
inline constexpr records::StepSetting allowed_website_origins{
    .key = "allowedWebsiteOrigins",
    .kind = records::SettingKind::list,
    .size_limit = 20,
};

// An absolute http or https address of at most 8,192 bytes, without user name, password,
// or a sensitive parameter name in its query or in the "?" part of its fragment.
Result<support::Url> parse_shareable_website_address(std::string_view address);

// Whether a query parameter name carries credentials, signatures, tokens or private
// references.
bool is_sensitive_parameter_name(std::string_view name);

// Whether the address has a host and that host is public: no private, loopback,
// link-local, reserved or documentation address, and no single-label or local name.
bool has_public_host(const support::Url& url);

// A shareable address whose host is public: no private, loopback, link-local, reserved or
// documentation address, and no local name.
Result<support::Url> require_public_website_address(std::string_view address);

// The group's `allowed_website_origins`: empty when the key is absent (or the settings are
// not an object); otherwise a list of at most 20 unique exact public http(s) origins.
Result<std::set<std::string>> read_allowed_website_origins(const nlohmann::json& settings);

// The origins a run may visit. No value means no restriction; an empty set allows nothing.
using AllowedOrigins = std::optional<std::set<std::string>>;

// Both sets: their intersection; one: that one; neither: no restriction.
AllowedOrigins narrow_allowed_origins(const AllowedOrigins& first, const AllowedOrigins& second);

// Whether `address` is an http(s) page without credentials whose origin is in `allowed`.
// Fails with "A website address exceeds the supported limit.", "Use a complete HTTP(S)
// website address.", "The task needs an HTTP(S) website without embedded credentials." or
// "This page is outside this task's allowed websites. Review its website permissions
// before continuing."
Result<> check_address_in_allowed_websites(const std::set<std::string>& allowed, std::string_view address);

// Whether any form-encoded pair of `text` has a sensitive name.
bool has_sensitive_parameter(std::string_view text);

}  // namespace tovik::browser
