#pragma once
// The fixed catalogue of creative capabilities, image and video models (with the video
// output prices), compositing routes, layout destinations and publishing connectors that
// this build offers, and the rules every creative artifact follows.

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik::creative {

// The one video model generation calls, and its prices in thousandths of a US dollar:
// the input reservation and one second of output at each resolution. Video generation
// reserves from these, so the catalogue and the reservations cannot drift apart.
inline constexpr std::string_view k_video_model_id = "gemini-omni-1.2-flash";
inline constexpr std::int64_t k_video_input_reservation_milli_usd = 200;
inline constexpr std::int64_t k_video_720p_milli_usd_per_second = 70;
inline constexpr std::int64_t k_video_1080p_milli_usd_per_second = 105;

// The same document on every call; reads nothing. Any thread.
const nlohmann::json& creative_connector_foundation();

}  // namespace tovik::creative
