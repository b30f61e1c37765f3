#pragma once
// Markup nested as deeply as a restored backup or an imported older store can carry it.

#include <string>
#include <cstddef>
#include <string_view>

namespace tovik::jobs::testing {

inline constexpr int k_deep = 100'000;

// `open` written `depth` times, then `inner`, then `close` as many times.
inline std::string nested(std::string_view open, std::string_view close, int depth, std::string_view inner = {}) {
    std::string html;
    html.reserve((open.size() + close.size()) * static_cast<std::size_t>(depth) + inner.size());
    for (int i = 0; i < depth; ++i)
        html += open;
    html += inner;
    for (int i = 0; i < depth; ++i)
        html += close;
    return html;
}

// `text` written `times` times.
inline std::string repeated(std::string_view text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

}  // namespace tovik::jobs::testing
