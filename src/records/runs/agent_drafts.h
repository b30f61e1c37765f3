#pragma once
// The task drafts an outside AI agent hands the user: a page reader or a list workflow,
// each with the list operations it applies in order. Every record here refuses keys it
// does not declare; values are judged afterwards by the agent-draft check.

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/engine/record_declaration.h"
#include "support/result.h"

namespace tovik::records {

// One step of list processing, tagged by `kind`. Inside a draft the tag may also be the
// variant's position (0 to 3).
struct FilterOperation {
    std::string field;
    std::string operator_name;  // key `operator`
    std::string value;
};
struct SortOperation {
    std::string field;
    std::string direction;
};
struct DeduplicateOperation {
    std::vector<std::string> fields;
    std::string keep;
};
struct LimitOperation {
    uint16_t maximum = 0;
};
using ListOperation = std::variant<FilterOperation, SortOperation, DeduplicateOperation, LimitOperation>;

// One source page of a page reader; read as "Page".
struct ReaderPage {
    std::string url;
    std::string collect;  // links or text
    std::string selector;
    uint16_t limit = 0;   // items collected before the operations run
    std::vector<ListOperation> operations;
};

// A task that opens fixed pages and collects from each; read as "Reader".
struct PageReader {
    std::string name;
    std::string purpose;
    std::vector<ReaderPage> pages;
};

// A browser-free task that processes records given in the draft.
struct ListWorkflow {
    std::string name;
    std::string purpose;
    std::vector<nlohmann::json> items;  // kept exactly as given
    std::vector<ListOperation> operations;
};

// The draft document, tagged by `format` ("tovik.page-reader.v1" with `reader`, or
// "tovik.list-workflow.v1" with `workflow`); read as "Document".
struct PageReaderDocument {
    PageReader reader;
};
struct ListWorkflowDocument {
    ListWorkflow workflow;
};
using AgentDraftDocument = std::variant<PageReaderDocument, ListWorkflowDocument>;

const RecordSpec& record_spec(std::type_identity<FilterOperation>);
const RecordSpec& record_spec(std::type_identity<SortOperation>);
const RecordSpec& record_spec(std::type_identity<DeduplicateOperation>);
const RecordSpec& record_spec(std::type_identity<LimitOperation>);
const TaggedSpec& tagged_spec(std::type_identity<ListOperation>);
const RecordSpec& record_spec(std::type_identity<ReaderPage>);
const RecordSpec& record_spec(std::type_identity<PageReader>);
const RecordSpec& record_spec(std::type_identity<ListWorkflow>);
const RecordSpec& record_spec(std::type_identity<PageReaderDocument>);
const RecordSpec& record_spec(std::type_identity<ListWorkflowDocument>);
const TaggedSpec& tagged_spec(std::type_identity<AgentDraftDocument>);

// Reads a draft document from its whole text. The top-level entries are walked in the
// order of the text, so a second `format` or a second `reader`/`workflow` member fails;
// what the variant holds is read from parsed values, where list operations may name
// their variant by position. Fails with the reader's text.
Result<AgentDraftDocument> read_agent_draft_document(std::string_view text);

// Reads the document {"format": `format`, <its member>: `member`} from the member's value,
// as read_agent_draft_document reads that member from a document's text: for a caller
// that holds the member as json::parse read it (an agent's tool arguments). Fails with
// the reader's text, which carries no position.
Result<AgentDraftDocument> read_agent_draft_member(std::string_view format, const nlohmann::json& member);

}  // namespace tovik::records
