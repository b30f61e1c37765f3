#include <nlohmann/json.hpp>

#include "agents/draft_preview.h"
#include "items/user_items_input.h"
#include "json/parse.h"
#include "json/writer.h"
#include "support/text.h"
#include "support/url.h"

namespace tovik::agents {

namespace {

using nlohmann::json;

// A whole number from 0 to 65,535, as the document's limits are read.
std::optional<std::uint64_t> draft_whole_number(const json& value) {
    if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
        return std::nullopt;
    auto number = value.get<std::uint64_t>();
    if (number > 65535)
        return std::nullopt;
    return number;
}

// True when `object` is an object whose members are all named in `allowed` and which has
// every member named in `required`.
bool has_exactly(const json& object, std::initializer_list<std::string_view> required,
                 std::initializer_list<std::string_view> optional = {}) {
    if (!object.is_object())
        return false;
    for (auto name : required)
        if (!object.contains(name))
            return false;
    for (const auto& [key, value] : object.items()) {
        bool known = std::find(required.begin(), required.end(), key) != required.end() ||
                     std::find(optional.begin(), optional.end(), key) != optional.end();
        if (!known)
            return false;
    }
    return true;
}

bool are_texts(const json& object, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (!object[name].is_string())
            return false;
    return true;
}

bool is_operation_readable(const json& operation) {
    if (!operation.is_object())
        return false;
    auto kind = operation.find("kind");
    if (kind == operation.end() || !kind->is_string())
        return false;
    const auto& name = kind->get_ref<const std::string&>();
    if (name == "filter")
        return has_exactly(operation, {"kind", "field", "operator", "value"}) &&
               are_texts(operation, {"field", "operator", "value"});
    if (name == "sort")
        return has_exactly(operation, {"kind", "field", "direction"}) &&
               are_texts(operation, {"field", "direction"});
    if (name == "deduplicate") {
        if (!has_exactly(operation, {"kind", "fields", "keep"}) || !are_texts(operation, {"keep"}) ||
            !operation["fields"].is_array())
            return false;
        for (const auto& field : operation["fields"])
            if (!field.is_string())
                return false;
        return true;
    }
    if (name == "limit")
        return has_exactly(operation, {"kind", "maximum"}) &&
               draft_whole_number(operation["maximum"]).has_value();
    return false;
}

bool are_operations_readable(const json& operations) {
    if (!operations.is_array())
        return false;
    return std::all_of(operations.begin(), operations.end(), is_operation_readable);
}

bool is_page_readable(const json& page) {
    if (!has_exactly(page, {"url", "collect", "selector", "limit"}, {"operations"}) ||
        !are_texts(page, {"url", "collect", "selector"}) || !draft_whole_number(page["limit"]))
        return false;
    return !page.contains("operations") || are_operations_readable(page["operations"]);
}

bool is_reader_readable(const json& reader) {
    if (!has_exactly(reader, {"name", "purpose", "pages"}) || !are_texts(reader, {"name", "purpose"}) ||
        !reader["pages"].is_array())
        return false;
    return std::all_of(reader["pages"].begin(), reader["pages"].end(), is_page_readable);
}

bool is_workflow_readable(const json& workflow) {
    return has_exactly(workflow, {"name", "purpose", "items", "operations"}) &&
           are_texts(workflow, {"name", "purpose"}) && workflow["items"].is_array() &&
           are_operations_readable(workflow["operations"]);
}

enum class DraftForm { page_reader, list_workflow };

// The form and its body, or nothing when the document cannot be read.
std::optional<std::pair<DraftForm, json>> read_draft_document(std::string_view text) {
    auto parsed = tovik::json::parse(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const json& value = *parsed;
    auto format = value.find("format");
    if (format == value.end() || !format->is_string())
        return std::nullopt;
    if (*format == "tovik.page-reader.v1" && has_exactly(value, {"format", "reader"}) &&
        is_reader_readable(value["reader"]))
        return std::pair{DraftForm::page_reader, value["reader"]};
    if (*format == "tovik.list-workflow.v1" && has_exactly(value, {"format", "workflow"}) &&
        is_workflow_readable(value["workflow"]))
        return std::pair{DraftForm::list_workflow, value["workflow"]};
    return std::nullopt;
}

json make_preview_step(std::string_view step_type, std::string label, const json& settings) {
    return {{"configJson", tovik::json::to_text(settings)},
            {"isEnabled", true},
            {"label", std::move(label)},
            {"stepType", step_type}};
}

bool is_field_name(const std::string& field) {
    return field.size() <= 200 && is_clean_text(field, 200);
}

bool is_one_of(const std::string& value, std::initializer_list<std::string_view> choices) {
    return std::find(choices.begin(), choices.end(), value) != choices.end();
}

std::string numbered(std::string_view before, std::size_t number, std::string_view after) {
    std::string text(before);
    text.append(std::to_string(number)).append(after);
    return text;
}

std::string operation_settings_failure(std::size_t number) {
    return numbered("List operation ", number,
                    " has invalid settings. Check its field names, choices and limits.");
}

enum class Collection { none, links, text };

// The field names an operation tests, in its order (a limit tests none).
std::vector<std::string> operation_fields(const json& operation) {
    std::vector<std::string> fields;
    if (operation.contains("field"))
        fields.push_back(operation["field"].get<std::string>());
    if (operation.contains("fields"))
        for (const auto& field : operation["fields"])
            fields.push_back(field.get<std::string>());
    return fields;
}

Result<> check_collection_fields(json& operation, Collection collection, std::size_t number) {
    if (collection == Collection::none)
        return {};
    for (const auto& field : operation_fields(operation)) {
        bool fits = collection == Collection::links ? (field == "title" || field == "url") : field == "text";
        if (!fits)
            return fail(numbered("Operation ", number, " needs a field from this collection: ")
                            .append(collection == Collection::links ? "title or url" : "text")
                            .append("."));
    }
    if (collection == Collection::text) {
        if (operation.contains("field"))
            operation["field"] = ".";
        if (operation.contains("fields"))
            for (auto& field : operation["fields"])
                field = ".";
    }
    return {};
}

std::string field_label(std::string_view verb, const std::string& field) {
    std::string label(verb);
    if (field == ".")
        return label.append(" the item text");
    return label.append(" by ").append(field);
}

Result<json> operation_step(const json& operation, std::size_t number) {
    const auto& kind = operation["kind"].get_ref<const std::string&>();
    if (kind == "filter") {
        const auto& field = operation["field"].get_ref<const std::string&>();
        const auto& value = operation["value"].get_ref<const std::string&>();
        const auto& condition = operation["operator"].get_ref<const std::string&>();
        if (!is_field_name(field) || !is_clean_text(value, 500) ||
            !is_one_of(condition, {"equals", "contains", "not_contains", "contains_phrase",
                                   "not_contains_phrase", "starts_with", "ends_with"}))
            return fail(operation_settings_failure(number));
        json rule = {{"field", field}, {"operator", condition}, {"value", value}};
        return make_preview_step("filter_items", field_label("Filter", field),
                                 {{"matchMode", "all"}, {"rules", json::array({rule})}});
    }
    if (kind == "sort") {
        const auto& field = operation["field"].get_ref<const std::string&>();
        const auto& direction = operation["direction"].get_ref<const std::string&>();
        if (!is_field_name(field) || !is_one_of(direction, {"ascending", "descending"}))
            return fail(operation_settings_failure(number));
        return make_preview_step("sort_items", field_label("Sort", field),
                                 {{"direction", direction}, {"field", field}, {"missingValues", "last"}});
    }
    if (kind == "deduplicate") {
        const json& fields = operation["fields"];
        const auto& keep = operation["keep"].get_ref<const std::string&>();
        bool fields_fit = !fields.empty() && fields.size() <= 20 &&
                          std::all_of(fields.begin(), fields.end(), [](const json& field) {
                              return is_field_name(field.get_ref<const std::string&>());
                          });
        if (!fields_fit || !is_one_of(keep, {"first", "last"}))
            return fail(operation_settings_failure(number));
        return make_preview_step("deduplicate_items", "Remove duplicate items",
                                 {{"keep", keep}, {"matchBy", fields}});
    }
    auto maximum = operation["maximum"].get<std::uint64_t>();
    if (maximum < 1 || maximum > 10000)
        return fail(operation_settings_failure(number));
    return make_preview_step("limit_items", numbered("Keep up to ", maximum, " items"),
                             {{"maximum", maximum}});
}

Result<> append_list_operation_steps(json& steps, const json& operations, Collection collection) {
    if (operations.size() > 20)
        return fail("Choose at most twenty operations for each list.");
    std::size_t number = 0;
    for (json operation : operations) {
        ++number;
        TRY(check_collection_fields(operation, collection, number));
        steps.push_back(TRY(operation_step(operation, number)));
    }
    return {};
}

bool is_fixed_https_address(const std::string& text, std::optional<support::Url>& parsed) {
    if (text.find("{{") != std::string::npos || !is_clean_text(text, 2048))
        return false;
    auto url = support::Url::parse(text);
    if (!url || url->scheme() != "https" || !url->parsed_host() || !url->username().empty() ||
        !url->password().empty())
        return false;
    parsed = std::move(*url);
    return true;
}

Result<json> page_reader_steps(const json& reader) {
    const json& pages = reader["pages"];
    if (pages.empty() || pages.size() > 8)
        return fail("Choose between one and eight source pages.");
    json steps = json::array();
    std::size_t number = 0;
    for (const json& page : pages) {
        ++number;
        std::optional<support::Url> url;
        if (!is_fixed_https_address(page["url"].get_ref<const std::string&>(), url))
            return fail(numbered("Source ", number,
                                 " needs a fixed HTTPS address without embedded credentials."));
        const auto& selector = page["selector"].get_ref<const std::string&>();
        auto limit = page["limit"].get<std::uint64_t>();
        if (!is_clean_text(selector, 256) || limit < 1 || limit > 100)
            return fail(numbered("Source ", number,
                                 " needs a CSS selector up to 256 characters and a limit from 1 to 100."));
        const auto& collect = page["collect"].get_ref<const std::string&>();
        if (collect != "text" && collect != "links")
            return fail(numbered("Choose links or text for source ", number, "."));
        std::string address = url->href();
        steps.push_back(make_preview_step("open_page",
                                          numbered("Open source ", number, " \u00b7 ").append(url->hostname()),
                                          {{"url", address}}));
        steps.push_back(make_preview_step(
            collect == "links" ? "extract_links" : "extract_text",
            std::string("Collect ").append(collect).append(numbered(" from source ", number, "")),
            {{"expectedPageUrl", address},
             {"matchSourceFragment", true},
             {"maxItems", limit},
             {"selector", selector}}));
        const json operations = page.contains("operations") ? page["operations"] : json::array();
        auto appended = append_list_operation_steps(
            steps, operations, collect == "links" ? Collection::links : Collection::text);
        if (!appended)
            return fail(numbered("Source ", number, ": ").append(appended.error()));
        steps.push_back(make_preview_step("save_result", numbered("Save findings from source ", number, ""),
                                          json::object()));
    }
    return steps;
}

Result<json> list_workflow_steps(const json& workflow) {
    json input_settings = {{"items", workflow["items"]}};
    TRY(items::validate_user_items_input(input_settings));
    const json& operations = workflow["operations"];
    if (operations.empty() || operations.size() > 20)
        return fail("Choose between one and twenty list operations.");
    json steps = json::array();
    steps.push_back(make_preview_step("create_items", "Provide the input list", input_settings));
    TRY(append_list_operation_steps(steps, operations, Collection::none));
    steps.push_back(make_preview_step("save_result", "Save the resulting items", json::object()));
    return steps;
}

}  // namespace

bool is_clean_text(std::string_view text, std::size_t limit) {
    if (support::trim_white_space(text).empty() || support::utf16_length(text) > limit)
        return false;
    for (char32_t code_point : support::decode_utf8(text))
        if (code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F))
            return false;
    return true;
}

Result<json> preview_agent_draft(std::string_view document_text) {
    if (document_text.size() > max_draft_bytes)
        return fail("The draft exceeds 64 KiB.");
    auto document = read_draft_document(document_text);
    if (!document)
        return fail("Use the complete page-reader or list-workflow JSON returned by your agent.");
    const auto& [form, body] = *document;
    const auto& name = body["name"].get_ref<const std::string&>();
    const auto& purpose = body["purpose"].get_ref<const std::string&>();
    if (!is_clean_text(name, 80) || !is_clean_text(purpose, 180))
        return fail("Give the task a name (up to 80 characters) and purpose (up to 180).");
    json steps = TRY(form == DraftForm::page_reader ? page_reader_steps(body) : list_workflow_steps(body));
    return json{{"name", support::trim_white_space(name)},
                {"purpose", support::trim_white_space(purpose)},
                {"steps", std::move(steps)}};
}

}  // namespace tovik::agents
