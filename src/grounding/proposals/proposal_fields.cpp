/*
 * Vets and reshapes proposed JSON in memory: one function judges changes, one edits fields in
 * place, one gathers ids, and they share no state.
 */
#include "grounding/proposals/proposal_fields.h"

#include <nlohmann/json.hpp>

namespace tovik::grounding::proposals {

using nlohmann::json;

bool has_change_outside_editable_fields(const json& changes, const std::set<std::string>& editable_keys) {
    for (const json& change : changes) {
        if (!change.is_object())
            return true;
        auto key = change.find("field_key");
        // The order of these tests matters: get<std::string>() throws on a value that is not text,
        // so the type is settled first.
        if (key == change.end() || !key->is_string() || !editable_keys.contains(key->get<std::string>()))
            return true;
    }
    return false;
}

void rename_field_type_keys(json& fields) {
    if (!fields.is_array())
        return;
    for (json& field : fields) {
        if (!field.is_object() || !field.contains("field_type"))
            continue;
        // Taken out before the erase, which destroys the member: {"field_type": "text"} ends as
        // {"fieldType": "text"}.
        json type = std::move(field["field_type"]);
        field.erase("field_type");
        field["fieldType"] = std::move(type);
    }
}

std::set<std::string> collect_item_ids(std::initializer_list<const json*> arrays) {
    std::set<std::string> ids;
    for (const json* array : arrays) {
        if (!array || !array->is_array())
            continue;
        // An id that occurs twice, in one array or across several, is kept once.
        for (const json& item : *array)
            if (item.is_object())
                if (auto id = item.find("id"); id != item.end() && id->is_string())
                    ids.insert(id->get<std::string>());
    }
    return ids;
}

}  // namespace tovik::grounding::proposals
