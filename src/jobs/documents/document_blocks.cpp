#include "jobs/documents/document_blocks.h"

#include <gumbo.h>

#include "jobs/documents/document_characters.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

// The HTML without the characters that no document may hold. The parser would otherwise put
// U+FFFD in place of each control character and noncharacter it meets, and that mark would
// reach the document where the writer removes the character itself. Form feed stays: it is
// white space in the markup, and the parser keeps it. Every removed character is a single
// byte below 0x20 or the three-byte form of U+FFFE or U+FFFF, so no other character is cut.
std::string without_unwritable_characters(std::string_view html) {
    std::string kept;
    kept.reserve(html.size());
    for (std::size_t i = 0; i < html.size(); ++i) {
        const auto byte = static_cast<unsigned char>(html[i]);
        if (byte < 0x20 && byte != 0x0C && is_unwritable_in_document(byte))
            continue;
        if (html.substr(i, 2) == "\xEF\xBF" && i + 2 < html.size() &&
            (static_cast<unsigned char>(html[i + 2]) & 0xC0) == 0x80) {
            const char32_t c = 0xFFC0 | (static_cast<unsigned char>(html[i + 2]) & 0x3F);
            if (is_unwritable_in_document(c)) {
                i += 2;
                continue;
            }
        }
        kept += html[i];
    }
    return kept;
}

// Frees the parser's tree on every path out of `read_document_blocks`.
class ParsedHtml {
public:
    explicit ParsedHtml(std::string_view html)
        : m_output(gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size())) {}
    ~ParsedHtml() { gumbo_destroy_output(&kGumboDefaultOptions, m_output); }
    ParsedHtml(const ParsedHtml&) = delete;
    ParsedHtml& operator=(const ParsedHtml&) = delete;

    const GumboNode* root() const { return m_output->root; }

private:
    GumboOutput* m_output;
};

bool has_class(const GumboElement& element, std::string_view wanted) {
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, "class");
    if (!attribute)
        return false;
    // The class attribute is a set of names separated by white space, as CSS reads it.
    for (const std::string& name : support::split_words(attribute->value))
        if (name == wanted)
            return true;
    return false;
}

const GumboNode* find_root(const GumboNode* node, std::string_view class_name) {
    if (node->type != GUMBO_NODE_ELEMENT)
        return nullptr;
    if (has_class(node->v.element, class_name))
        return node;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i)
        if (const GumboNode* found = find_root(static_cast<const GumboNode*>(children.data[i]), class_name))
            return found;
    return nullptr;
}

std::string_view style_of(GumboTag tag) {
    switch (tag) {
    case GUMBO_TAG_H1:
        return "Title";
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
        return "Heading1";
    case GUMBO_TAG_LI:
        return "ListBullet";
    case GUMBO_TAG_SMALL:
        return "Caption";
    case GUMBO_TAG_P:
        return "Normal";
    default:
        return {};
    }
}

// Text nodes as written (white space neither collapsed nor trimmed) and a line feed per br.
void append_text(const GumboNode* node, std::string& out) {
    switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA:
        out += node->v.text.text;
        return;
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE:
        if (node->v.element.tag == GUMBO_TAG_BR) {
            out += '\n';
            return;
        }
        for (unsigned i = 0; i < node->v.element.children.length; ++i)
            append_text(static_cast<const GumboNode*>(node->v.element.children.data[i]), out);
        return;
    default:
        return;
    }
}

void collect_blocks(const GumboNode* node, std::vector<DocumentBlock>& blocks) {
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
        return;
    const GumboElement& element = node->v.element;
    // Only HTML elements match the selector's tag names; an svg or math element of the same
    // local name is another element.
    if (std::string_view style = style_of(element.tag); !style.empty() && element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        std::string text;
        append_text(node, text);
        if (!support::is_blank(text))
            blocks.push_back({style, std::move(text)});
    }
    for (unsigned i = 0; i < element.children.length; ++i)
        collect_blocks(static_cast<const GumboNode*>(element.children.data[i]), blocks);
}

}  // namespace

Result<std::vector<DocumentBlock>> read_document_blocks(records::DocumentKind kind, std::string_view html) {
    // The parser's tree points into the text it read, so the cleaned text outlives it.
    const std::string cleaned = without_unwritable_characters(html);
    ParsedHtml parsed(cleaned);
    std::string_view root_class =
        kind == records::DocumentKind::resume ? "tailored-resume-document" : "tailored-cover-letter-document";
    const GumboNode* root = find_root(parsed.root(), root_class);
    if (!root)
        return fail("The saved document has no readable body.");
    std::vector<DocumentBlock> blocks;
    collect_blocks(root, blocks);
    if (blocks.empty())
        return fail("The saved document is empty.");
    return blocks;
}

}  // namespace tovik::jobs
