#include "jobs/documents/docx_package.h"

#include <array>
#include <memory>

#include <zip.h>

#include "jobs/documents/docx_downloads.h"
#include "jobs/documents/document_characters.h"
#include "support/out_of_memory.h"
#include "support/shared_library.h"
#include "support/text.h"

namespace tovik::jobs {

namespace {

constexpr std::string_view k_content_types =
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Override PartName="/word/document.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>)"
    R"(<Override PartName="/word/styles.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml"/>)"
    R"(<Override PartName="/word/numbering.xml" )"
    R"(ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml"/>)"
    R"(</Types>)";

constexpr std::string_view k_package_relationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" )"
    R"(Target="word/document.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view k_document_relationships =
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" )"
    R"(Target="styles.xml"/>)"
    R"(<Relationship Id="rId2" )"
    R"(Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering" )"
    R"(Target="numbering.xml"/>)"
    R"(</Relationships>)";

constexpr std::string_view k_styles = R"(<w:styles xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <w:style w:type="paragraph" w:default="1" w:styleId="Normal">
    <w:name w:val="Normal"/>
    <w:pPr>
      <w:widowControl/>
      <w:spacing w:after="120" w:line="276" w:lineRule="auto"/>
    </w:pPr>
    <w:rPr>
      <w:rFonts w:ascii="Arial" w:hAnsi="Arial"/>
      <w:color w:val="171717"/>
      <w:sz w:val="22"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Title">
    <w:name w:val="Title"/>
    <w:basedOn w:val="Normal"/>
    <w:pPr>
      <w:keepNext/>
      <w:spacing w:after="100"/>
    </w:pPr>
    <w:rPr>
      <w:b/>
      <w:color w:val="000000"/>
      <w:sz w:val="42"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Heading1">
    <w:name w:val="heading 1"/>
    <w:basedOn w:val="Normal"/>
    <w:pPr>
      <w:keepNext/>
      <w:spacing w:before="160" w:after="60"/>
      <w:outlineLvl w:val="0"/>
    </w:pPr>
    <w:rPr>
      <w:b/>
      <w:sz w:val="27"/>
    </w:rPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="ListBullet">
    <w:name w:val="List Bullet"/>
    <w:basedOn w:val="Normal"/>
    <w:pPr>
      <w:spacing w:after="60"/>
    </w:pPr>
  </w:style>
  <w:style w:type="paragraph" w:styleId="Caption">
    <w:name w:val="Caption"/>
    <w:basedOn w:val="Normal"/>
    <w:pPr>
      <w:keepNext/>
    </w:pPr>
    <w:rPr>
      <w:color w:val="515151"/>
      <w:sz w:val="20"/>
    </w:rPr>
  </w:style>
</w:styles>
)";

constexpr std::string_view k_numbering =
    R"(<w:numbering xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">)"
    R"(<w:abstractNum w:abstractNumId="0"><w:multiLevelType w:val="singleLevel"/>)"
    R"(<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="bullet"/><w:lvlText w:val="•"/>)"
    R"(<w:lvlJc w:val="left"/><w:pPr><w:tabs><w:tab w:val="num" w:pos="360"/></w:tabs>)"
    R"(<w:ind w:left="360" w:hanging="240"/></w:pPr></w:lvl></w:abstractNum>)"
    R"(<w:num w:numId="1"><w:abstractNumId w:val="0"/></w:num>)"
    R"(</w:numbering>)";

constexpr std::string_view k_document_start =
    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
constexpr std::string_view k_document_end =
    R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/>)"
    R"(<w:pgMar w:top="1080" w:right="1260" w:bottom="1080" w:left="1260"/></w:sectPr></w:body></w:document>)";

void append_line(std::string_view line, std::string& out) {
    out += R"(<w:t xml:space="preserve">)";
    // Read a piece at a time, so that a long line is never held decoded whole.
    constexpr std::size_t k_piece = 4096;
    while (!line.empty()) {
        std::size_t length = std::min(line.size(), k_piece);
        // A piece ends before a sequence's continuation bytes, never inside a character.
        while (length < line.size() && (static_cast<unsigned char>(line[length]) & 0xC0) == 0x80)
            ++length;
        for (char32_t c : support::decode_utf8(line.substr(0, length))) {
            if (is_unwritable_in_document(c))
                continue;
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            // An XML reader turns a carriage return written as it is into a line feed; a
            // character reference is read back as the carriage return itself.
            else if (c == '\r')
                out += "&#xD;";
            else
                out += support::encode_utf8(std::u32string_view(&c, 1));
        }
        line.remove_prefix(length);
    }
    out += "</w:t>";
}

void append_paragraph(const DocumentBlock& block, std::string& out) {
    out += R"(<w:p><w:pPr><w:pStyle w:val=")";
    out += block.style;
    out += R"("/>)";
    if (block.style == "ListBullet")
        out += R"(<w:numPr><w:ilvl w:val="0"/><w:numId w:val="1"/></w:numPr>)";
    out += "</w:pPr><w:r>";
    std::string_view rest = block.text;
    bool first = true;
    // Lines end at each line feed (a carriage return right before it goes with it); a text
    // that ends in a line feed has no empty last line.
    while (!rest.empty() || first) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!first)
            out += "<w:br/>";
        append_line(line, out);
        first = false;
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    out += "</w:r></w:p>";
}

// libzip, opened by the first Word export instead of with the program (with its own
// libraries, OpenSSL's libcrypto among them, it was loaded at every start).
struct Libzip {
    decltype(&::zip_source_free) source_free = nullptr;
    decltype(&::zip_error_init) error_init = nullptr;
    decltype(&::zip_source_buffer_create) source_buffer_create = nullptr;
    decltype(&::zip_error_fini) error_fini = nullptr;
    decltype(&::zip_open_from_source) open_from_source = nullptr;
    decltype(&::zip_source_keep) source_keep = nullptr;
    decltype(&::zip_discard) discard = nullptr;
    decltype(&::zip_source_buffer) source_buffer = nullptr;
    decltype(&::zip_file_add) file_add = nullptr;
    decltype(&::zip_set_file_compression) set_file_compression = nullptr;
    decltype(&::zip_file_set_dostime) file_set_dostime = nullptr;
    decltype(&::zip_close) close = nullptr;
    decltype(&::zip_source_open) source_open = nullptr;
    decltype(&::zip_source_error) source_error = nullptr;
    decltype(&::zip_source_read) source_read = nullptr;
    decltype(&::zip_source_close) source_close = nullptr;
    decltype(&::zip_get_error) get_error = nullptr;
    decltype(&::zip_error_code_zip) error_code_zip = nullptr;
};

Result<Libzip> load_libzip() {
    auto library = TRY(support::SharedLibrary::open("libzip.so.4"));
    Libzip zip;
    TRY(library.resolve("zip_source_free", zip.source_free));
    TRY(library.resolve("zip_error_init", zip.error_init));
    TRY(library.resolve("zip_source_buffer_create", zip.source_buffer_create));
    TRY(library.resolve("zip_error_fini", zip.error_fini));
    TRY(library.resolve("zip_open_from_source", zip.open_from_source));
    TRY(library.resolve("zip_source_keep", zip.source_keep));
    TRY(library.resolve("zip_discard", zip.discard));
    TRY(library.resolve("zip_source_buffer", zip.source_buffer));
    TRY(library.resolve("zip_file_add", zip.file_add));
    TRY(library.resolve("zip_set_file_compression", zip.set_file_compression));
    TRY(library.resolve("zip_file_set_dostime", zip.file_set_dostime));
    TRY(library.resolve("zip_close", zip.close));
    TRY(library.resolve("zip_source_open", zip.source_open));
    TRY(library.resolve("zip_source_error", zip.source_error));
    TRY(library.resolve("zip_source_read", zip.source_read));
    TRY(library.resolve("zip_source_close", zip.source_close));
    TRY(library.resolve("zip_get_error", zip.get_error));
    TRY(library.resolve("zip_error_code_zip", zip.error_code_zip));
    return zip;
}

// What the export answers for a failure of the archive writer. libzip's own texts are no
// sentence for a person ("Malloc failure", and "No error" where a call failed without
// setting one): its memory running out answers the memory sentence, as any other
// allocation failure of the export does, and every other failure the export's own
// sentence for a document that could not be written. The archive is written into memory,
// not to a disk, and some of libzip's allocations that fail on the way (while the archive
// is closed) leave no error recorded: a failure that recorded none is taken for memory
// that ran out too.
Error archive_failure(const Libzip& lib, const zip_error_t* error) {
    const int code = error != nullptr ? lib.error_code_zip(error) : ZIP_ER_OK;
    if (code == ZIP_ER_MEMORY || code == ZIP_ER_OK)
        return out_of_memory_error();
    return Error(std::string(k_document_not_written_text));
}

struct SourceFree {
    const Libzip* lib;
    void operator()(zip_source_t* source) const { lib->source_free(source); }
};

// 1980-01-01 00:00:00 as MS-DOS writes dates: day 1, month 1, year 0 counted from 1980.
constexpr zip_uint16_t k_dos_date = (1 << 5) | 1;
constexpr zip_uint16_t k_dos_time = 0;

}  // namespace

Result<std::string> build_docx_package(const std::vector<DocumentBlock>& blocks) {
    std::string document(k_document_start);
    for (const DocumentBlock& block : blocks)
        append_paragraph(block, document);
    document += k_document_end;

    const std::array<std::pair<const char*, std::string_view>, 6> entries = {{
        {"[Content_Types].xml", k_content_types},
        {"_rels/.rels", k_package_relationships},
        {"word/_rels/document.xml.rels", k_document_relationships},
        {"word/styles.xml", k_styles},
        {"word/numbering.xml", k_numbering},
        {"word/document.xml", document},
    }};

    const Libzip& lib = *TRY((support::loaded_once<Libzip, load_libzip>()));
    zip_error_t error;
    lib.error_init(&error);
    std::unique_ptr<zip_source_t, SourceFree> buffer(lib.source_buffer_create(nullptr, 0, 0, &error), SourceFree{&lib});
    if (!buffer) {
        Error failure = archive_failure(lib, &error);
        lib.error_fini(&error);
        return fail(std::move(failure));
    }
    zip_t* archive = lib.open_from_source(buffer.get(), ZIP_TRUNCATE, &error);
    if (!archive) {
        Error failure = archive_failure(lib, &error);
        lib.error_fini(&error);
        return fail(std::move(failure));
    }
    lib.error_fini(&error);
    // The archive takes a reference of the buffer and drops it on close; ours keeps the
    // bytes readable afterwards.
    lib.source_keep(buffer.get());
    // The archive's failure is read before the archive is discarded, which frees it.
    auto abandon = [&]() -> Result<std::string> {
        Error failure = archive_failure(lib, lib.get_error(archive));
        lib.discard(archive);
        return fail(std::move(failure));
    };
    for (const auto& [name, content] : entries) {
        zip_source_t* source = lib.source_buffer(archive, content.data(), content.size(), 0);
        if (!source)
            return abandon();
        zip_int64_t index = lib.file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            lib.source_free(source);
            return abandon();
        }
        auto at = static_cast<zip_uint64_t>(index);
        if (lib.set_file_compression(archive, at, ZIP_CM_STORE, 0) != 0 ||
            lib.file_set_dostime(archive, at, k_dos_time, k_dos_date, 0) != 0)
            return abandon();
    }
    if (lib.close(archive) != 0)
        return abandon();
    // The archive holds its own copy of the document part now; the package is read out
    // of the archive without it.
    std::string().swap(document);

    zip_source_t* bytes = buffer.get();
    if (lib.source_open(bytes) != 0)
        return fail(archive_failure(lib, lib.source_error(bytes)));
    std::string package;
    char chunk[8192];
    for (;;) {
        zip_int64_t read = lib.source_read(bytes, chunk, sizeof chunk);
        if (read < 0) {
            Error failure = archive_failure(lib, lib.source_error(bytes));
            lib.source_close(bytes);
            return fail(std::move(failure));
        }
        if (read == 0)
            break;
        package.append(chunk, static_cast<std::size_t>(read));
    }
    lib.source_close(bytes);
    return package;
}

std::string docx_base_name(records::DocumentKind kind, std::string_view job_title, int64_t version_number) {
    std::u32string title = support::decode_utf8(job_title);
    if (title.size() > 64)
        title.resize(64);
    for (char32_t& c : title)
        if (!support::is_alphanumeric(c) && c != U'-')
            c = U' ';
    std::string cleaned = support::collapse_white_space(support::encode_utf8(title));
    std::string name = kind == records::DocumentKind::resume ? "Resume" : "Cover letter";
    return name + " " + cleaned + " v" + std::to_string(version_number);
}

}  // namespace tovik::jobs
