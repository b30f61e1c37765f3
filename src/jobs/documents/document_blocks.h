#pragma once
// The styled paragraphs of a tailored job document, read from its stored HTML: what the
// Word export writes and what a document must have before it can be approved or queued.

#include <string>
#include <string_view>
#include <vector>

#include "records/jobs/job_document_ref.h"
#include "support/result.h"

namespace tovik::jobs {

struct DocumentBlock {
    std::string_view style;  // "Title", "Heading1", "ListBullet", "Caption" or "Normal"
    std::string text;        // as written in the HTML, line feeds for br; never blank
};

// The h1, h2, h3, p, li and small elements inside the kind's root element (the first with
// the class "tailored-resume-document" or "tailored-cover-letter-document"), in document
// order, nested ones each giving their own block. The characters no document may hold
// (is_unwritable_in_document) are taken out of the HTML before it is read, all but the
// form feed, which is white space in the markup and goes when the document is written;
// DEL, the C1 controls and the other noncharacters reach the text as written, although the
// HTML parser alone would give U+FFFD for them.
// Fails with "Cannot read this document." when `read_markup`, before anything is parsed,
// finds that the HTML nests elements deeper than browsers do (512 levels), may hold an svg
// or math element, has a tag of more than 256 attributes, or would take more memory to
// read and export than 160 times its size and 64 MiB when it is well formed, 40 times its
// size and 16 MiB otherwise; "The saved document has no readable body." without a root and
// "The saved document is empty." without a block. In a well-formed document, the br tags
// the parser treats as text are read as a character of text that gives the line feed, so
// that a line break costs four bytes rather than a node of the tree; the size is then
// that of the text read. The parser works in an arena reserved
// for the most the scan allows it; std::bad_alloc when that or any other allocation fails.
// No walk of the tree uses the thread's stack. Any thread.
Result<std::vector<DocumentBlock>> read_document_blocks(records::DocumentKind kind, std::string_view html);

}  // namespace tovik::jobs
