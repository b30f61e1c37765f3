/*
 * Declares the JSON keys of draft documents and reads a draft from text or from an already parsed
 * member. Text goes through read_agent_draft_document, which picks the object or array form by the
 * first character; that form's reader finds the variant from the tag and hands the remaining
 * content to read_tagged_alternative. A parsed member goes through read_agent_draft_member, which
 * fills the chosen variant directly. Both paths share variant_named, whose result is a position in
 * the tag table, so the table and the std::variant must list their alternatives in the same order.
 */
#include "records/runs/agent_drafts.h"

#include <optional>
#include <utility>

#include "json/text_reader.h"
#include "records/engine/json_forms.h"

namespace tovik::records {

// Like the other specs here, this one is a function-local static: it is built on the first call
// and lives until the program ends, so tagged_spec can keep its address.
const RecordSpec& record_spec(std::type_identity<FilterOperation>) {
    using R = FilterOperation;
    static const RecordSpec spec = make_record_spec(
        "ListOperation::Filter",
        {
            required<&R::field>("field"),
            required<&R::operator_name>("operator"),
            required<&R::value>("value"),
        },
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<SortOperation>) {
    using R = SortOperation;
    static const RecordSpec spec = make_record_spec(
        "ListOperation::Sort", {required<&R::field>("field"), required<&R::direction>("direction")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<DeduplicateOperation>) {
    using R = DeduplicateOperation;
    static const RecordSpec spec = make_record_spec(
        "ListOperation::Deduplicate", {required<&R::fields>("fields"), required<&R::keep>("keep")},
        UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<LimitOperation>) {
    static const RecordSpec spec =
        make_record_spec("ListOperation::Limit", {required<&LimitOperation::maximum>("maximum")},
                         UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const TaggedSpec& tagged_spec(std::type_identity<ListOperation>) {
    // The entries follow the order of the ListOperation alternatives, because a tag may also be
    // given as a position: 2 means deduplicate in both lists. Insert a new operation at the same
    // place in both.
    static const TaggedSpec spec{
        "ListOperation",
        "kind",
        {{"filter", &record_spec(std::type_identity<FilterOperation>{})},
         {"sort", &record_spec(std::type_identity<SortOperation>{})},
         {"deduplicate", &record_spec(std::type_identity<DeduplicateOperation>{})},
         {"limit", &record_spec(std::type_identity<LimitOperation>{})}}};
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ReaderPage>) {
    using R = ReaderPage;
    // A page may leave out `operations`, which then stays an empty list, while ListWorkflow below
    // requires the key even when there is nothing to apply.
    static const RecordSpec spec = make_record_spec(
        "Page",
        {
            required<&R::url>("url"),
            required<&R::collect>("collect"),
            required<&R::selector>("selector"),
            required<&R::limit>("limit"),
            defaulted<&R::operations>("operations"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<PageReader>) {
    using R = PageReader;
    static const RecordSpec spec = make_record_spec(
        "Reader",
        {
            required<&R::name>("name"),
            required<&R::purpose>("purpose"),
            required<&R::pages>("pages"),
        },
        UnknownKeys::refuse);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ListWorkflow>) {
    using R = ListWorkflow;
    static const RecordSpec spec = make_record_spec(
        "ListWorkflow",
        {
            required<&R::name>("name"),
            required<&R::purpose>("purpose"),
            required<&R::items>("items"),
            required<&R::operations>("operations"),
        },
        UnknownKeys::refuse);
    return spec;
}

// This record and ListWorkflowDocument each hold exactly one field, and read_object_form relies on
// that: it accepts only the first declared key, so a second field would be refused there as
// unknown.
const RecordSpec& record_spec(std::type_identity<PageReaderDocument>) {
    static const RecordSpec spec =
        make_record_spec("Document::Reader", {required<&PageReaderDocument::reader>("reader")},
                         UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const RecordSpec& record_spec(std::type_identity<ListWorkflowDocument>) {
    static const RecordSpec spec =
        make_record_spec("Document::List", {required<&ListWorkflowDocument::workflow>("workflow")},
                         UnknownKeys::refuse, RecordNaming::variant);
    return spec;
}

const TaggedSpec& tagged_spec(std::type_identity<AgentDraftDocument>) {
    static const TaggedSpec spec{
        "Document",
        "format",
        {{"tovik.page-reader.v1", &record_spec(std::type_identity<PageReaderDocument>{})},
         {"tovik.list-workflow.v1", &record_spec(std::type_identity<ListWorkflowDocument>{})}}};
    return spec;
}

namespace {



// Finds the format by exact comparison and returns its position in the table, so
// "tovik.list-workflow.v1" gives 1. The error lists the accepted names but carries no text
// position; callers that hold a TextReader add it with fix_position.
json::ReadResult<size_t> variant_named(std::string_view text) {
    const TaggedSpec& spec = tagged_spec(std::type_identity<AgentDraftDocument>{});
    for (size_t i = 0; i < spec.variants.size(); ++i)
        if (spec.variants[i].name == text)
            return i;
    std::vector<std::string_view> names = spec.variant_names();
    return json::read_failure(json::unknown_variant(text, names));
}

// The object form: the tag and the other entries in the order of the text. The entries
// set aside keep their repeats, so a variant's member given twice is refused.
json::ReadResult<> read_object_form(json::TextReader& reader, AgentDraftDocument& document) {
    const TaggedSpec& spec = tagged_spec(std::type_identity<AgentDraftDocument>{});
    // Empty until the tag has been read, so it also serves to detect a second tag and a missing
    // one.
    std::optional<size_t> index;
    std::vector<std::pair<std::string, nlohmann::json>> entries;
    bool first = true;
    while (true) {
        auto more = reader.has_next_key(first);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        auto key = reader.read_key_string();
        if (!key)
            return std::unexpected(key.error());
        if (auto colon = reader.parse_object_colon(); !colon)
            return colon;
        // The tag may stand before or after the member. Other entries are therefore parsed into
        // plain JSON values and judged only once the variant is known.
        if (*key == spec.tag) {
            if (index)
                return std::unexpected(reader.error(json::duplicate_field(spec.tag)));
            auto text = reader.read_string("variant identifier");
            if (!text)
                return std::unexpected(text.error());
            auto found = variant_named(*text);
            if (!found)
                return std::unexpected(reader.fix_position(found.error()));
            index = *found;
            continue;
        }
        auto value = reader.read_any();
        if (!value)
            return std::unexpected(value.error());
        entries.emplace_back(std::move(*key), std::move(*value));
    }
    // Checked ahead of the entries, since without a variant no key can be called known or unknown:
    // {"x": 1} fails for the missing tag, not for `x`.
    if (!index)
        return json::read_failure(json::missing_field(spec.tag));
    const RecordSpec& content = *spec.variants[*index].content;
    const std::string_view member = content.fields.front().key;
    bool seen = false;
    // The first offending entry in text order decides the error. For the page reader format, the
    // keys `reader`, `reader`, `x` fail as a duplicate `reader`, while `reader`, `x`, `reader`
    // fail as an unknown `x`.
    for (const auto& [key, value] : entries) {
        if (key != member)
            return json::read_failure(json::unknown_field(key, content.keys));
        if (seen)
            return json::read_failure(json::duplicate_field(member));
        seen = true;
    }
    // At most one entry is left after the loop above, so the assignment cannot overwrite a value.
    // With no entry the object stays empty, and the absent member is left for
    // read_tagged_alternative to judge.
    nlohmann::json object = nlohmann::json::object();
    for (auto& [key, value] : entries)
        object[key] = std::move(value);
    return read_tagged_alternative(document, *index, object);
}

// The array form: the tag, then the variant's member.
json::ReadResult<> read_array_form(json::TextReader& reader, AgentDraftDocument& document) {
    const TaggedSpec& spec = tagged_spec(std::type_identity<AgentDraftDocument>{});
    bool first = true;
    auto more = reader.has_next_element(first);
    if (!more)
        return std::unexpected(more.error());
    // An empty array has no place for the tag, so it gets the same error as an object without one.
    if (!*more)
        return json::read_failure(json::missing_field(spec.tag));
    auto text = reader.read_string("variant identifier");
    if (!text)
        return std::unexpected(text.error());
    auto index = variant_named(*text);
    if (!index)
        return std::unexpected(reader.fix_position(index.error()));
    // Gathers whatever follows the tag without counting it. ["tovik.list-workflow.v1", {...}]
    // gives index 1 and a rest of one element; a rest that is too short or too long is left to
    // read_tagged_alternative.
    nlohmann::json rest = nlohmann::json::array();
    while (true) {
        more = reader.has_next_element(first);
        if (!more)
            return std::unexpected(more.error());
        if (!*more)
            break;
        auto value = reader.read_any();
        if (!value)
            return std::unexpected(value.error());
        rest.push_back(std::move(*value));
    }
    return read_tagged_alternative(document, *index, rest);
}

}  // namespace

Result<AgentDraftDocument> read_agent_draft_member(std::string_view format, const nlohmann::json& member) {
    auto index = variant_named(format);
    if (!index)
        return fail(index.error().text());
    // The variant's content is an object of its one member, read as tagged content; its
    // member is read here from the value directly, with the same mode.
    AgentDraftDocument document;
    json::ReadResult<> read;
    // The literal 0 is the position of the page reader in the tag table, and the other branch
    // takes every other position. A third format needs its own branch here, or its member would be
    // read as a ListWorkflow.
    if (*index == 0) {
        // emplace makes this alternative the active one and returns a reference into `document`,
        // so the member is read in place. If reading fails, the partly filled document is dropped
        // and only the error is returned.
        auto& reader = document.emplace<PageReaderDocument>();
        read = kind_ops<PageReader>().read_value(member, &reader.reader, ValueMode::tagged_content);
    } else {
        auto& workflow = document.emplace<ListWorkflowDocument>();
        read = kind_ops<ListWorkflow>().read_value(member, &workflow.workflow, ValueMode::tagged_content);
    }
    if (!read)
        return fail(read.error().text());
    return document;
}

Result<AgentDraftDocument> read_agent_draft_document(std::string_view text) {
    json::TextReader reader(text);
    // Looks at the first character after any whitespace without consuming it; text that is empty
    // or only whitespace fails here.
    auto peeked = reader.parse_whitespace();
    if (!peeked)
        return fail(reader.peek_error("EOF while parsing a value").text());
    if (*peeked != '{' && *peeked != '[')
        return fail(reader.peek_invalid_type("internally tagged enum Document").text());
    // Remembered because the opening bracket is consumed below, and the same choice is needed
    // again to expect the matching closing bracket.
    const bool object_form = *peeked == '{';
    if (auto entered = reader.enter_container(); !entered)
        return fail(entered.error().text());
    reader.eat_char();
    AgentDraftDocument document;
    auto read = object_form ? read_object_form(reader, document) : read_array_form(reader, document);
    // Runs before the result is checked, so that enter_container is balanced on success and on
    // failure alike.
    reader.leave_container();
    // Errors from the form readers, such as a missing tag or an unknown key, can be built without
    // a position; it is supplied here from where the reader stands.
    if (!read)
        return fail(reader.fix_position(read.error()).text());
    auto closed = object_form ? reader.end_map() : reader.end_seq();
    if (!closed)
        return fail(closed.error().text());
    // One document must fill the whole text: anything but whitespace after the closing bracket is
    // an error, even though the document itself was read.
    if (auto end = reader.end(); !end)
        return fail(end.error().text());
    return document;
}

}  // namespace tovik::records
