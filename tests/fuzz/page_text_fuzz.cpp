// The readers of HTML from outside: the plain text and tag attributes of a fetched page
// (marketing sources) and the paragraphs of a stored résumé or cover letter (gumbo).

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jobs/documents/document_blocks.h"
#include "marketing/fetch/page_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    (void)tovik::marketing::fetch::extract_page_text(html);
    for (std::string_view name : {"src", "content", "alt"})
        (void)tovik::marketing::fetch::read_tag_attribute(html, name);
    for (auto kind : {tovik::records::DocumentKind::resume, tovik::records::DocumentKind::cover_letter})
        (void)tovik::jobs::read_document_blocks(kind, html);
    return 0;
}
