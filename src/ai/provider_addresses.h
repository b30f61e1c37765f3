#pragma once
// The public API base addresses of the AI providers: what a saved connection of each kind
// calls, and what the AI schema step repairs a connection back to.

#include <string_view>

namespace tovik::ai {

inline constexpr std::string_view k_openai_base_url = "https://api.openai.com/v1";
inline constexpr std::string_view k_anthropic_base_url = "https://api.anthropic.com/v1";
inline constexpr std::string_view k_google_base_url = "https://generativelanguage.googleapis.com/v1beta";

}  // namespace tovik::ai

#include <optional>
#include <string>

namespace tovik::ai {

// The base address that a saved connection of `provider_kind` ("openai", "anthropic",
// "google") calls: the constant above, or, while a test has installed a stand-in origin,
// that origin followed by the same version path ("http://127.0.0.1:40123/v1"). Any thread.
std::string provider_base_address(std::string_view provider_kind);

// For tests only: the loopback stand-in that new saves point their connections at, so
// that connection tests and AI calls reach it; nothing puts the program itself there.
void install_provider_origin_for_tests(std::optional<std::string> origin);

}  // namespace tovik::ai
