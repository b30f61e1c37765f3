// The JSON reader on any text: it answers a value or a sentence, and a value it answers is
// written by the compact writer into a text that reads back as the same value (digests and
// stored settings depend on that round trip).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/structure_limits.h"
#include "json/value_equality.h"
#include "json/writer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = tovik::json::parse(text);
    if (!value)
        return 0;
    (void)tovik::json::check_structure_limits(*value);
    const std::string written = tovik::json::to_text(*value);
    auto again = tovik::json::parse(written);
    if (!again || !tovik::json::values_equal(*value, *again) || tovik::json::to_text(*again) != written)
        std::abort();
    return 0;
}
