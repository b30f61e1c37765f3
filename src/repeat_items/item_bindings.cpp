/*
 * Walks a JSON settings tree and returns a copy in which the bindings in its strings are replaced
 * by values of one item. bind_item_values recurses through lists and objects and hands strings to
 * bind_text, which cuts out the binding expressions and has resolve_item_binding look each one up.
 * Nothing is changed in place, and the first failure ends the whole walk. Resolved values are not
 * scanned again, so item text that itself contains "{{index}}" stays as it is.
 */
#include "repeat_items/item_bindings.h"

#include <string>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "support/text.h"

namespace tovik::repeat_items {
namespace {

constexpr std::string_view k_item_prefix = "item.";

// A decimal array index with at most one leading "+".
std::optional<size_t> array_index(std::string_view segment) {
    if (segment.starts_with('+'))
        segment.remove_prefix(1);
    // At most eighteen digits keep the multiplication below from overflowing a 64-bit size_t; a
    // lone "+" is empty by now and refused. Leading zeros pass, so "007" reads as 7.
    if (segment.empty() || segment.size() > 18)
        return std::nullopt;
    size_t index = 0;
    for (char c : segment) {
        if (c < '0' || c > '9')
            return std::nullopt;
        index = index * 10 + static_cast<size_t>(c - '0');
    }
    return index;
}

Result<std::string> embedded_text(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number() || value.is_boolean())
        return json::to_text(value);
    return fail("Only text, numbers and true/false item values can be embedded in other text.");
}

Result<nlohmann::json> bind_text(const std::string& text, const nlohmann::json& item, size_t index) {
    if (text.size() >= 4 && text.starts_with("{{") && text.ends_with("}}")) {
        std::string_view inner = std::string_view(text).substr(2, text.size() - 4);
        // Inner braces mean that the outer pairs belong to different bindings: "{{item.a}}
        // {{item.b}}" starts and ends like one binding but goes on to the loop and becomes text. A
        // true single binding keeps its JSON type, so a list stays a list.
        if (inner.find("{{") == std::string_view::npos && inner.find("}}") == std::string_view::npos)
            return resolve_item_binding(support::trim_white_space(inner), item, index);
    }
    std::string bound;
    size_t at = 0;
    while (true) {
        size_t open = text.find("{{", at);
        if (open == std::string::npos)
            break;
        size_t close = text.find("}}", open + 2);
        if (close == std::string::npos)
            return fail("An item binding is incomplete.");
        bound.append(text, at, open - at);
        nlohmann::json value = TRY(resolve_item_binding(
            support::trim_white_space(std::string_view(text).substr(open + 2, close - open - 2)), item, index));
        bound.append(TRY(embedded_text(value)));
        at = close + 2;
    }
    // A text without bindings arrives here with the position still 0 and is copied unchanged.
    bound.append(text, at);
    return nlohmann::json(std::move(bound));
}

}  // namespace

Result<nlohmann::json> resolve_item_binding(std::string_view expression, const nlohmann::json& item, size_t index) {
    if (expression == "item")
        return item;
    if (expression == "index")
        return nlohmann::json(static_cast<std::int64_t>(index));
    if (!expression.starts_with(k_item_prefix))
        return fail("The item binding is not supported.");
    std::string_view path = expression.substr(k_item_prefix.size());
    auto missing = [&]() {
        std::string message = "Item ";
        message.append(std::to_string(index + 1)).append(" has no ").append(path);
        message.append(" value required by a repeated step.");
        return fail(std::move(message));
    };
    const nlohmann::json* at = &item;
    size_t start = 0;
    while (true) {
        // Dots split the path, so "item.rows.0.name" steps through "rows", index 0 and "name"; a
        // key that itself holds a dot cannot be reached.
        size_t dot = path.find('.', start);
        std::string_view segment = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (at->is_object()) {
            auto found = at->find(segment);
            if (found == at->end())
                return missing();
            at = &*found;
        } else if (at->is_array()) {
            auto position = array_index(segment);
            if (!position || *position >= at->size())
                return missing();
            at = &(*at)[*position];
        } else {
            return missing();
        }
        if (dot == std::string_view::npos)
            return *at;
        start = dot + 1;
    }
}

Result<nlohmann::json> bind_item_values(const nlohmann::json& value, const nlohmann::json& item, size_t index) {
    if (value.is_string())
        return bind_text(value.get_ref<const std::string&>(), item, index);
    if (value.is_array()) {
        nlohmann::json bound = nlohmann::json::array();
        for (const nlohmann::json& element : value)
            bound.push_back(TRY(bind_item_values(element, item, index)));
        return bound;
    }
    if (value.is_object()) {
        nlohmann::json bound = nlohmann::json::object();
        // Only member values are bound; keys are copied as written.
        for (const auto& [key, member] : value.items())
            bound[key] = TRY(bind_item_values(member, item, index));
        return bound;
    }
    return value;
}

}  // namespace tovik::repeat_items
