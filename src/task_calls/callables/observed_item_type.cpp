#include "task_calls/callables/observed_item_type.h"

#include <map>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "records/engine/json_forms.h"
#include "records/task_calls/callable_types.h"
#include "task_calls/callables/callable_limits.h"

namespace tovik::task_calls {

namespace {

// Values nest at most 32 levels below a typed value's root (its structure bound), so the walk
// never goes deeper; the interface type's own nesting limit is checked on the type it gives.
constexpr int k_deepest_value = 32;
constexpr unsigned k_text_chars = 100000;
constexpr unsigned k_list_items = 10000;

// The shape seen so far under one name: the kind of value, and for an object its fields,
// for a list the shape of its elements.
struct Shape {
    enum class Kind { unknown, text, integer, number, boolean, object, list } kind = Kind::unknown;
    std::map<std::string, Shape> fields;
    std::unique_ptr<Shape> element;
};

Shape::Kind kind_of(const nlohmann::json& value) {
    if (value.is_string())
        return Shape::Kind::text;
    if (value.is_boolean())
        return Shape::Kind::boolean;
    if (value.is_number_integer() || value.is_number_unsigned())
        return Shape::Kind::integer;
    if (value.is_number())
        return Shape::Kind::number;
    if (value.is_object())
        return Shape::Kind::object;
    if (value.is_array())
        return Shape::Kind::list;
    return Shape::Kind::unknown;
}

// Adds `value` to `shape`; false when the two cannot be one declared type.
bool merge(Shape& shape, const nlohmann::json& value, int depth) {
    if (depth > k_deepest_value)
        return false;
    const Shape::Kind kind = kind_of(value);
    if (kind == Shape::Kind::unknown)
        return true;  // null: no value to learn a type from
    if (shape.kind == Shape::Kind::unknown)
        shape.kind = kind;
    else if ((shape.kind == Shape::Kind::integer && kind == Shape::Kind::number) ||
             (shape.kind == Shape::Kind::number && kind == Shape::Kind::integer))
        shape.kind = Shape::Kind::number;
    else if (shape.kind != kind)
        return false;
    if (kind == Shape::Kind::object) {
        for (const auto& [name, member] : value.items()) {
            if (!check_interface_name(name))
                return false;
            if (!merge(shape.fields[name], member, depth + 1))
                return false;
        }
        return true;
    }
    if (kind == Shape::Kind::list) {
        if (!shape.element)
            shape.element = std::make_unique<Shape>();
        for (const nlohmann::json& element : value)
            if (!merge(*shape.element, element, depth + 1))
                return false;
    }
    return true;
}

nlohmann::json type_of(const Shape& shape) {
    switch (shape.kind) {
    case Shape::Kind::integer: return {{"type", "integer"}};
    case Shape::Kind::number: return {{"type", "number"}};
    case Shape::Kind::boolean: return {{"type", "boolean"}};
    case Shape::Kind::object: {
        nlohmann::json fields = nlohmann::json::object();
        for (const auto& [name, field] : shape.fields)
            fields[name] = {{"dataType", type_of(field)}, {"required", false}};
        return {{"type", "object"}, {"fields", std::move(fields)}};
    }
    case Shape::Kind::list: {
        static const Shape no_element;
        return {{"type", "array"},
                {"maxItems", k_list_items},
                {"items", type_of(shape.element ? *shape.element : no_element)}};
    }
    case Shape::Kind::text:
    case Shape::Kind::unknown: break;  // a member only ever null is declared as text
    }
    return {{"type", "text"}, {"maxChars", k_text_chars}};
}

}  // namespace

std::optional<nlohmann::json> observed_item_list_type(const nlohmann::json& items) {
    if (!items.is_array() || items.empty())
        return std::nullopt;
    Shape item;
    for (const nlohmann::json& value : items)
        if (!value.is_object() || !merge(item, value, 1))
            return std::nullopt;
    nlohmann::json type = {{"type", "array"}, {"maxItems", k_list_items}, {"items", type_of(item)}};
    // The type must be one an interface may declare: its nesting and its fields are bounded.
    auto declared = records::read_from_value<records::DataType>(type);
    if (!declared || !check_data_type_limits(*declared))
        return std::nullopt;
    return type;
}

}  // namespace tovik::task_calls
