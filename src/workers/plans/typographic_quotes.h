#pragma once
// The quotation marks around a step, node or template name in a message (“ and ”).

#include <string>
#include <string_view>

namespace tovik::workers {

inline std::string curly_quoted(std::string_view text) {
    return "\u201C" + std::string(text) + "\u201D";
}

}  // namespace tovik::workers
