#pragma once
// The public API base addresses of the AI providers: what a saved connection of each kind
// calls, and what the AI schema step repairs a connection back to.

#include <string_view>

namespace tovik::ai {

inline constexpr std::string_view k_openai_base_url = "https://api.openai.com/v1";
inline constexpr std::string_view k_anthropic_base_url = "https://api.anthropic.com/v1";
inline constexpr std::string_view k_google_base_url = "https://generativelanguage.googleapis.com/v1beta";

}  // namespace tovik::ai
