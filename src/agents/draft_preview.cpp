/*
 * Checks an agent's draft and turns it into task steps in a single pass. The public functions
 * check the size, have the document read and hand it to check_document, which branches into the
 * page-reader or the list-workflow path; both end in append_list_operation_steps. A `steps`
 * pointer travels down the whole way: when it is null the same checks run and nothing is written,
 * which keeps check_agent_draft and preview_agent_draft in agreement. A failure can leave steps
 * half filled, so the array is used only after full success.
 */
#include <nlohmann/json.hpp>

#include "agents/draft_preview.h"
#include "items/operations/user_items_input.h"
#include "records/runs/agent_drafts.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "support/text.h"
#include "support/text_lists.h"
#include "support/url.h"

namespace tovik::agents {

namespace {

using nlohmann::json;

// The settings are stored as JSON text inside the step, not as a nested object.
json make_preview_step(records::StepType step_type, std::string label, const json& settings) {
    return {{"configJson", tovik::json::to_text(settings)},
            {"isEnabled", true},
            {"label", std::move(label)},
            {"stepType", step_type.id()}};
}

// The first test counts bytes and the second UTF-16 units, so the byte limit is the tighter one
// outside ASCII: 150 letters of two bytes each make 300 bytes and are refused.
bool is_field_name(const std::string& field) {
    return field.size() <= 200 && is_clean_text(field, 200);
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

// Tells which field names exist: a collected page has known ones, while the records of a list
// workflow may have any, which is `none`.
enum class Collection { none, links, text };

// The field names an operation tests, in its order (a limit tests none).
std::vector<std::string*> operation_fields(records::ListOperation& operation) {
    // The pointers lead into `operation` itself, so a caller can rename fields through them; they
    // hold only as long as that operation lives unchanged.
    std::vector<std::string*> fields;
    if (auto* filter = std::get_if<records::FilterOperation>(&operation))
        fields.push_back(&filter->field);
    if (auto* sort = std::get_if<records::SortOperation>(&operation))
        fields.push_back(&sort->field);
    if (auto* deduplicate = std::get_if<records::DeduplicateOperation>(&operation))
        for (auto& field : deduplicate->fields)
            fields.push_back(&field);
    return fields;
}

// Every field must be one of the collection's; a text collection's field "text" is the
// item itself, written ".".
Result<> check_collection_fields(records::ListOperation& operation, Collection collection, std::size_t number) {
    // Names are not compared for a list workflow, but add_operation_step still checks their length
    // and characters.
    if (collection == Collection::none)
        return {};
    auto fields = operation_fields(operation);
    for (const std::string* field : fields) {
        bool fits = collection == Collection::links ? (*field == "title" || *field == "url") : *field == "text";
        if (!fits)
            return fail(numbered("Operation ", number, " needs a field from this collection: ")
                            .append(collection == Collection::links ? "title or url" : "text")
                            .append("."));
    }
    // Renaming waits until every field has passed. The later steps then see "." instead of "text",
    // which also passes is_field_name.
    if (collection == Collection::text)
        for (std::string* field : fields)
            *field = ".";
    return {};
}

// Gives "Sort by title" for a named field and "Sort the item text" for ".", which a list workflow
// may also write itself.
std::string field_label(std::string_view verb, const std::string& field) {
    std::string label(verb);
    if (field == ".")
        return label.append(" the item text");
    return label.append(" by ").append(field);
}

// Checks one operation and, with `steps`, appends its preview step.
Result<> add_operation_step(const records::ListOperation& operation, std::size_t number, json* steps) {
    // The settings are tested before `steps` is looked at, in this branch and the ones below, so a
    // check without a preview fails on the same input.
    if (auto* filter = std::get_if<records::FilterOperation>(&operation)) {
        if (!is_field_name(filter->field) || !is_clean_text(filter->value, 500) ||
            !support::contains({"equals", "contains", "not_contains", "contains_phrase", "not_contains_phrase",
                                "starts_with", "ends_with"},
                               filter->operator_name))
            return fail(operation_settings_failure(number));
        if (steps) {
            // Each filter operation becomes a step of its own with a single rule, so two filters
            // in a row narrow the list one after the other.
            json rule = {{"field", filter->field}, {"operator", filter->operator_name}, {"value", filter->value}};
            steps->push_back(make_preview_step(records::step_types::filter_items, field_label("Filter", filter->field),
                                               {{"matchMode", "all"}, {"rules", json::array({rule})}}));
        }
        return {};
    }
    if (auto* sort = std::get_if<records::SortOperation>(&operation)) {
        if (!is_field_name(sort->field) || !support::contains({"ascending", "descending"}, sort->direction))
            return fail(operation_settings_failure(number));
        if (steps)
            steps->push_back(make_preview_step(
                records::step_types::sort_items, field_label("Sort", sort->field),
                {{"direction", sort->direction}, {"field", sort->field}, {"missingValues", "last"}}));
        return {};
    }
    if (auto* deduplicate = std::get_if<records::DeduplicateOperation>(&operation)) {
        const auto& fields = deduplicate->fields;
        // The test for an empty list is needed because all_of is true for no elements.
        bool fields_fit = !fields.empty() && fields.size() <= 20 && std::all_of(fields.begin(), fields.end(), is_field_name);
        if (!fields_fit || !support::contains({"first", "last"}, deduplicate->keep))
            return fail(operation_settings_failure(number));
        if (steps)
            steps->push_back(make_preview_step(records::step_types::deduplicate_items, "Remove duplicate items",
                                               {{"keep", deduplicate->keep}, {"matchBy", fields}}));
        return {};
    }
    // The earlier branches have returned, so a limit is expected here; std::get throws for any
    // other alternative. A new kind of operation therefore needs its own branch above this line.
    auto maximum = std::get<records::LimitOperation>(operation).maximum;
    if (maximum < 1 || maximum > 10000)
        return fail(operation_settings_failure(number));
    if (steps)
        steps->push_back(make_preview_step(records::step_types::limit_items, numbered("Keep up to ", maximum, " items"),
                                           {{"maximum", maximum}}));
    return {};
}

Result<> append_list_operation_steps(json* steps, const std::vector<records::ListOperation>& operations,
                                     Collection collection) {
    // An empty list passes, as a page may have no operations; the list workflow asks for at least
    // one before it calls this.
    if (operations.size() > 20)
        return fail("Choose at most twenty operations for each list.");
    std::size_t number = 0;
    // The loop copies each operation on purpose: check_collection_fields may rewrite its fields,
    // and the caller's document is const.
    for (records::ListOperation operation : operations) {
        ++number;
        // Field names come before settings, so a text collection's filter with both a wrong field
        // and a wrong operator is reported for its field.
        TRY(check_collection_fields(operation, collection, number));
        TRY(add_operation_step(operation, number, steps));
    }
    return {};
}

bool is_fixed_https_address(const std::string& text, std::optional<support::Url>& parsed) {
    // An address containing "{{" is refused before parsing, because the address must be fixed
    // text.
    if (text.find("{{") != std::string::npos || !is_clean_text(text, 2048))
        return false;
    auto url = support::Url::parse(text);
    if (!url || url->scheme() != "https" || !url->parsed_host() || !url->username().empty() ||
        !url->password().empty())
        return false;
    // `parsed` is set on success only, so callers may read it only after a true result.
    parsed = std::move(*url);
    return true;
}

// Checks a page reader's pages in order and, with `steps`, appends the preview's steps of
// each page as it passes.
Result<> add_page_reader_steps(const records::PageReader& reader, json* steps) {
    if (reader.pages.empty() || reader.pages.size() > 8)
        return fail("Choose between one and eight source pages.");
    std::size_t number = 0;
    for (const auto& page : reader.pages) {
        // Sources are numbered from 1 in labels and failure sentences alike.
        ++number;
        std::optional<support::Url> url;
        if (!is_fixed_https_address(page.url, url))
            return fail(numbered("Source ", number, " needs a fixed HTTPS address without embedded credentials."));
        if (!is_clean_text(page.selector, 256) || page.limit < 1 || page.limit > 100)
            return fail(numbered("Source ", number,
                                 " needs a CSS selector up to 256 characters and a limit from 1 to 100."));
        if (page.collect != "text" && page.collect != "links")
            return fail(numbered("Choose links or text for source ", number, "."));
        bool links = page.collect == "links";
        if (steps) {
            // The parsed address is written once and used for both steps, so the page that is
            // opened and the page the collecting step expects are spelled the same.
            std::string address = url->href();
            steps->push_back(make_preview_step(records::step_types::open_page,
                                               numbered("Open source ", number, " \u00b7 ").append(url->hostname()),
                                               {{"url", address}}));
            steps->push_back(
                make_preview_step(links ? records::step_types::extract_links : records::step_types::extract_text,
                                  "Collect " + page.collect + numbered(" from source ", number, ""),
                                  {{"expectedPageUrl", address},
                                   {"matchSourceFragment", true},
                                   {"maxItems", page.limit},
                                   {"selector", page.selector}}));
        }
        // The operations are appended between collecting and saving, which is the order the task
        // works in. A page with two operations yields five steps: open, collect, the two
        // operations, save.
        auto appended =
            append_list_operation_steps(steps, page.operations, links ? Collection::links : Collection::text);
        // The inner sentence knows only its operation number, so the source is put in front:
        // "Source 2: Operation 1 needs a field from this collection: text."
        if (!appended)
            return fail(numbered("Source ", number, ": ").append(appended.error()));
        if (steps)
            steps->push_back(make_preview_step(records::step_types::save_result,
                                               numbered("Save findings from source ", number, ""), json::object()));
    }
    return {};
}

// Checks a list workflow and, with `steps`, appends the preview's steps.
Result<> add_list_workflow_steps(const records::ListWorkflow& workflow, json* steps) {
    TRY(items::check_provided_items(workflow.items));
    // The upper bound repeats the one in append_list_operation_steps, so a workflow with 21
    // operations gets this sentence and not the one about each list.
    if (workflow.operations.empty() || workflow.operations.size() > 20)
        return fail("Choose between one and twenty list operations.");
    if (steps)
        steps->push_back(make_preview_step(records::step_types::create_items, "Provide the input list",
                                           {{"items", workflow.items}}));
    TRY(append_list_operation_steps(steps, workflow.operations, Collection::none));
    if (steps)
        steps->push_back(
            make_preview_step(records::step_types::save_result, "Save the resulting items", json::object()));
    return {};
}

// Holds copies of the strings, because the document they come from ends with check_document.
struct DraftNaming {
    std::string name;
    std::string purpose;
};

// Every check of a draft document after it was read, in the order they run, with the
// first failure's sentence; with `steps`, the preview's steps are appended as their
// checks pass.
Result<DraftNaming> check_document(Result<records::AgentDraftDocument> read, json* steps) {
    // Whatever the reader's own error was, the answer is this one sentence.
    if (!read)
        return fail("Use the complete page-reader or list-workflow JSON returned by your agent.");
    const records::AgentDraftDocument& document = *read;
    constexpr std::string_view naming = "Give the task a name (up to 80 characters) and purpose (up to 180).";
    if (auto* page_reader = std::get_if<records::PageReaderDocument>(&document)) {
        const auto& reader = page_reader->reader;
        // Name and purpose are checked before the content, so a draft with a blank name and a bad
        // page is reported for its name.
        if (!is_clean_text(reader.name, 80) || !is_clean_text(reader.purpose, 180))
            return fail(std::string(naming));
        TRY(add_page_reader_steps(reader, steps));
        return DraftNaming{reader.name, reader.purpose};
    }
    const auto& workflow = std::get<records::ListWorkflowDocument>(document).workflow;
    if (!is_clean_text(workflow.name, 80) || !is_clean_text(workflow.purpose, 180))
        return fail(std::string(naming));
    TRY(add_list_workflow_steps(workflow, steps));
    return DraftNaming{workflow.name, workflow.purpose};
}

// The limit itself is allowed: 65536 bytes pass and 65537 fail.
Result<> check_size(std::size_t document_bytes) {
    if (document_bytes > max_draft_bytes)
        return fail("The draft exceeds 64 KiB.");
    return {};
}

// Trimming happens here, after the length checks, which count the surrounding spaces: a name of 79
// letters and two spaces has 81 units and has already failed.
json preview_of(const std::string& name, const std::string& purpose, json steps) {
    return {{"name", support::trim_white_space(name)},
            {"purpose", support::trim_white_space(purpose)},
            {"steps", std::move(steps)}};
}

}  // namespace

// Length is counted in UTF-16 units, so a character beyond U+FFFF counts as two. Trimming serves
// the blank test alone; the limit and the control characters are tested on the whole text, so a
// name ending in a line break is refused.
bool is_clean_text(std::string_view text, std::size_t limit) {
    if (support::trim_white_space(text).empty() || support::utf16_length(text) > limit)
        return false;
    for (char32_t code_point : support::decode_utf8(text))
        if (code_point <= 0x1F || (code_point >= 0x7F && code_point <= 0x9F))
            return false;
    return true;
}

Result<json> preview_agent_draft(std::string_view document_text) {
    // The size is tested first, so a text that is too long is never parsed.
    TRY(check_size(document_text.size()));
    json steps = json::array();
    DraftNaming naming = TRY(check_document(records::read_agent_draft_document(document_text), &steps));
    return preview_of(naming.name, naming.purpose, std::move(steps));
}

Result<> check_agent_draft(std::string_view document_text) {
    TRY(check_size(document_text.size()));
    TRY(check_document(records::read_agent_draft_document(document_text), nullptr));
    return {};
}

Result<> check_agent_draft_member(std::string_view format, const nlohmann::json& member,
                                  std::size_t document_bytes) {
    // The size is the caller's figure and is not measured again here; from then on the member
    // takes the same path through check_document as a parsed text.
    TRY(check_size(document_bytes));
    TRY(check_document(records::read_agent_draft_member(format, member), nullptr));
    return {};
}

}  // namespace tovik::agents
