/*
 * Copies a JSON value recursively, rebuilding arrays and objects and checking each text on the
 * way. A match in a text or field name stops the whole copy, while a field that names private data
 * is skipped and leaves only its setup kind behind. The set of kinds is shared by all levels of
 * the recursion.
 */
#include "library/portable_values.h"

#include <nlohmann/json.hpp>

#include "store/text_checks/privacy_checks.h"

namespace tovik::library {
namespace {

// Chosen on the key with only its ASCII letters lower-cased, first rule that holds.
std::string_view setup_kind_of_private_field(std::string_view key) {
    std::string lowered(key);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    auto holds = [&](std::string_view word) { return lowered.find(word) != std::string::npos; };
    // The order decides when several words match: "sessionPath" gives "website_session", not
    // "local_file". A key with none of the words, such as "apiKey", falls through to
    // "provider_connection".
    if (holds("session") || holds("profile"))
        return "website_session";
    if (holds("path") || holds("artifact") || holds("sourceref"))
        return "local_file";
    return "provider_connection";
}

}  // namespace

Result<nlohmann::json> check_value_is_portable(const nlohmann::json& value, SetupRequirements& kinds) {
    if (value.is_string()) {
        if (store::matches_privacy_pattern(value.get_ref<const std::string&>()))
            return fail("a value contains a local file reference or credential");
        return value;
    }
    if (value.is_array()) {
        nlohmann::json copy = nlohmann::json::array();
        for (const nlohmann::json& item : value)
            copy.push_back(TRY(check_value_is_portable(item, kinds)));
        return copy;
    }
    if (value.is_object()) {
        nlohmann::json copy = nlohmann::json::object();
        // The object keeps its members in ascending byte order of their keys.
        for (const auto& [key, member] : value.items()) {
            // Comes before the private-data test, so a matching name is refused even if its field
            // would have been left out.
            if (store::matches_privacy_pattern(key))
                return fail("a field name contains a local file reference or credential");
            // The member's value is not inspected, so a credential under such a key does not make
            // the copy fail.
            if (store::is_sensitive_field_key(key)) {
                kinds.emplace(setup_kind_of_private_field(key));
                continue;
            }
            copy[key] = TRY(check_value_is_portable(member, kinds));
        }
        return copy;
    }
    // Numbers, booleans and null pass unchanged.
    return value;
}

}  // namespace tovik::library
