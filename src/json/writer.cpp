#include "json/writer.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "json/read_error.h"

namespace tovik::json {

void write_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
        case '"': escape = "\\\""; break;
        case '\\': escape = "\\\\"; break;
        case '\b': escape = "\\b"; break;
        case '\t': escape = "\\t"; break;
        case '\n': escape = "\\n"; break;
        case '\f': escape = "\\f"; break;
        case '\r': escape = "\\r"; break;
        default:
            if (c >= 0x20)
                continue;
        }
        out.append(text.substr(start, i - start));
        if (escape) {
            out += escape;
        } else {
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 0xf];
        }
        start = i + 1;
    }
    out.append(text.substr(start));
    out += '"';
}

void write_double(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    out += format_double(value);
}

void write_value(std::string& out, const nlohmann::json& value) {
    switch (value.type()) {
    case nlohmann::json::value_t::null: out += "null"; return;
    case nlohmann::json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(value.get<uint64_t>());
        return;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(value.get<int64_t>());
        return;
    case nlohmann::json::value_t::number_float: write_double(out, value.get<double>()); return;
    case nlohmann::json::value_t::string:
        write_string(out, value.get_ref<const std::string&>());
        return;
    case nlohmann::json::value_t::array: {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            write_value(out, element);
        }
        out += ']';
        return;
    }
    case nlohmann::json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first)
                out += ',';
            first = false;
            write_string(out, key);
            out += ':';
            write_value(out, member);
        }
        out += '}';
        return;
    }
    default: out += "null"; return;
    }
}

std::string to_text(const nlohmann::json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace tovik::json
