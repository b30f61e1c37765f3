// The Word export of tailored documents: which paragraphs the stored HTML gives, the
// package a standard DOCX reader opens with their text and styles, the file names, and
// saving without ever replacing a file.

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "jobs/documents/document_export.h"
#include "jobs/documents/docx_downloads.h"
#include "jobs/documents/docx_package.h"
#include "jobs/tailored_document_html.h"
#include "jobs/deep_markup.h"
#include "jobs/jobs_store.h"
#include "platform/limited_child.h"
#include "store/killed_child.h"
#include "store/temp_folder.h"

namespace tovik::jobs {
namespace {

using records::DocumentKind;

std::string blocks_text(const std::vector<DocumentBlock>& blocks) {
    std::string out;
    for (const DocumentBlock& block : blocks)
        out += std::string(block.style) + "|" + block.text + ";";
    return out;
}

TEST(DocumentBlocks, ReadsTheRootsParagraphsInOrder) {
    struct Case {
        const char* name;
        DocumentKind kind;
        const char* html;
        const char* blocks;  // "style|text;" per block, or the failure sentence
    };
    const std::array cases = {
        Case{"styles by element", DocumentKind::resume,
             "<article class='x tailored-resume-document'><h1>Ann</h1><h2>Work</h2><h3>Co</h3><small>2020</small>"
             "<ul><li>Led</li></ul><p>Text</p></article>",
             "Title|Ann;Heading1|Work;Heading1|Co;Caption|2020;ListBullet|Led;Normal|Text;"},
        Case{"nested element gives its own block", DocumentKind::resume,
             "<div class='tailored-resume-document'><ul><li><p>Both</p></li></ul></div>",
             "ListBullet|Both;Normal|Both;"},
        Case{"br is a line feed and spaces stay", DocumentKind::cover_letter,
             "<section class='tailored-cover-letter-document'><p> First<br>Second </p></section>",
             "Normal| First\nSecond ;"},
        Case{"references decoded", DocumentKind::resume,
             "<div class='tailored-resume-document'><p>a &lt; b &amp; c</p></div>", "Normal|a < b & c;"},
        Case{"only the root counts", DocumentKind::resume,
             "<p>Outside</p><div class='tailored-resume-document'><p>In</p></div>", "Normal|In;"},
        Case{"no root", DocumentKind::resume, "<body><p>Text</p></body>", "The saved document has no readable body."},
        Case{"other kind's root", DocumentKind::cover_letter, "<div class='tailored-resume-document'><p>x</p></div>",
             "The saved document has no readable body."},
        Case{"blank elements", DocumentKind::resume,
             "<div class='tailored-resume-document'><p> </p><li>\n</li><h1></h1></div>", "The saved document is empty."},
        Case{"text outside the selected elements", DocumentKind::resume,
             "<div class='tailored-resume-document'><div>Loose</div></div>", "The saved document is empty."},
        Case{"controls and noncharacters taken out, not replaced", DocumentKind::resume,
             "<div class='tailored-resume-document'><p>a\x07" "b\x0b\x01" "c\xEF\xBF\xBE" "d\xEF\xBF\xBF" "e\tf\xEF\xBF\xBDg</p></div>",
             "Normal|abcde\tf\xEF\xBF\xBDg;"},
        Case{"DEL, C1 controls and the other noncharacters kept as written", DocumentKind::resume,
             "<div class='tailored-resume-document'><p>a\x7F" "b\xC2\x80" "c\xC2\x9F" "d\xEF\xB7\x90" "e\xEF\xB7\xAF"
             "f\xF0\x9F\xBF\xBE" "g\xF4\x8F\xBF\xBF" "h</p><h1>\xC2\x85</h1></div>",
             "Normal|a\x7F" "b\xC2\x80" "c\xC2\x9F" "d\xEF\xB7\x90" "e\xEF\xB7\xAF" "f\xF0\x9F\xBF\xBE" "g\xF4\x8F\xBF\xBF" "h;"},
        Case{"private-use characters beside them stay themselves", DocumentKind::resume,
             "<div class='tailored-resume-document'><p>\xF3\xB0\x80\x80" "&#xF0001;&#983042\xC2\x80</p></div>",
             "Normal|\xF3\xB0\x80\x80" "\xF3\xB0\x80\x81" "\xF3\xB0\x80\x82" "\xC2\x80;"},
        Case{"a carriage return inside a line kept as text", DocumentKind::resume,
             "<div class='tailored-resume-document'><ul><li>mid\rline</li></ul></div>", "ListBullet|mid\rline;"},
        Case{"carriage returns of the markup and before line feeds read as the parser reads them",
             DocumentKind::resume,
             "<div\rclass='tailored-resume-document'>\r<ul>\r<li\rclass='x'>a\r\nb</li>\r<li>\r<b>c</b>\r</li></ul>"
             "<script>\r</script><p title='\r'>d<!--\r-->e</p></div>",
             "ListBullet|a\nb;ListBullet|\nc\n;Normal|de;"},
        Case{"only controls is empty", DocumentKind::resume,
             "<div class='tailored-resume-document'><p>\x07\x0b</p></div>", "The saved document is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto blocks = read_document_blocks(c.kind, c.html);
        EXPECT_EQ(blocks ? blocks_text(*blocks) : blocks.error(), c.blocks);
    }
}

// A stored document nested deeper than any browser builds is refused before it is parsed,
// however its levels are written; markup that only looks deep (flat paragraphs, items
// whose end tags are left out) and every shallower document read as before.
TEST(DocumentBlocks, MarkupNestedTooDeepIsRefusedAndShallowerMarkupReadsAsBefore) {
    using testing::k_deep;
    constexpr int k_wide = 5'000;
    using testing::nested;
    using testing::repeated;
    const std::string root = "<article class=\"tailored-resume-document\">";
    const std::string end = "</article>";
    const std::string refused = "Cannot read this document.";
    struct Case {
        const char* name;
        std::string html;
        std::string blocks;  // "style|text;" per block, or the failure sentence
    };
    const Case cases[] = {
        {"divs", root + nested("<div>", "</div>", k_deep, "<p>Deep</p>") + end, refused},
        {"spans in a paragraph", root + "<p>" + nested("<span>", "</span>", k_deep, "Deep") + "</p>" + end, refused},
        {"bold never closed", root + "<p>" + repeated("<b>", k_deep) + "Deep</p>" + end, refused},
        {"lists in list items", root + nested("<ul><li>", "</li></ul>", k_deep, "Deep") + end, refused},
        {"stray end tags between the levels", root + repeated("<div></span>", k_deep) + "<p>Deep</p>" + end, refused},
        {"end tags in comments", root + repeated("<div><!--</div>-->", k_deep) + "<p>Deep</p>" + end, refused},
        {"end tags in attribute values", root + repeated("<div title='</div>'>", k_deep) + "<p>Deep</p>" + end,
         refused},
        {"end tags in titles", root + repeated("<div><title></div></title>", k_deep) + "<p>Deep</p>" + end, refused},
        {"no root either", nested("<div>", "</div>", k_deep), refused},
        {"600 levels", root + nested("<section>", "</section>", 600, "<p>Deep</p>") + end, refused},
        {"500 levels", root + nested("<section>", "</section>", 500, "<p>Deep</p>") + end, "Normal|Deep;"},
        // Ten times as many levels as the bound, if they were counted as levels; a hundred
        // thousand of them are more than any résumé's work and refused for that alone.
        {"paragraphs side by side", root + repeated("<p>Flat</p>", k_wide) + end, repeated("Normal|Flat;", k_wide)},
        {"list items without end tags", root + "<ul>" + repeated("<li>Item", k_wide) + "</ul>" + end,
         repeated("ListBullet|Item;", k_wide)},
        {"paragraphs without end tags", root + repeated("<p>Open", k_wide) + end, repeated("Normal|Open;", k_wide)},
        {"a r\u00e9sum\u00e9", root + "<h1>Ann</h1><h2>Work</h2><h3>Co</h3><small>2020</small><ul><li>Led<p>Both</p></li>"
                                  "</ul><p>One<br>Two</p><div>Loose</div>" + end,
         "Title|Ann;Heading1|Work;Heading1|Co;Caption|2020;ListBullet|LedBoth;Normal|Both;Normal|One\nTwo;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto blocks = read_document_blocks(DocumentKind::resume, c.html);
        EXPECT_EQ(blocks ? blocks_text(*blocks) : blocks.error(), c.blocks);
    }
}

// Reads `html` as a résumé in a child process, so that markup which stops the parser fails
// this test instead of ending the test program, and expects its blocks ("style|text;" each)
// or its failure sentence to be `expected`.
void expect_resume_read_in_child(const std::string& html, const std::string& expected) {
    // The child is started afresh, not forked from a test program that earlier tests may
    // have left with threads, which a forked child cannot exit beside.
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto blocks = read_document_blocks(DocumentKind::resume, html);
            const std::string read = blocks ? blocks_text(*blocks) : blocks.error();
            if (read != expected)
                std::fprintf(stderr, "read: %s\n", read.c_str());
            std::exit(read == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// Each kind of markup below once ended the whole program inside the HTML parser (a failed
// internal check of the parser: svg or math content inside a table, with a select reopened,
// a CDATA section's text or a cell closed within it). No document the program writes holds
// svg or math, so any that may is refused before it is parsed, and a résumé as the program
// writes it reads exactly as before.
TEST(DocumentBlocks, SvgOrMathMarkupIsRefusedBeforeTheParserSeesItAndWrittenResumesReadExactly) {
    const std::string root = "<article class=\"tailored-resume-document\"><h1>Ada</h1>";
    const std::string end = "</article>";
    const std::string refused = "Cannot read this document.";
    records::CandidateCareerEntry entry;
    entry.id = "e1";
    entry.entry_type = "job";
    entry.title = "Analyst <svg>";
    entry.organization = "Hill & Co";
    entry.start_date = "2019";
    const std::string written = render_resume_html(
        "Ada <math> Baker", "Data analyst",
        nlohmann::json::parse(R"({"headline":"Data lead","summary":"Reads <table><svg> as text",
            "entries":[{"entry_id":"e1","bullets":[{"text":"Cut costs 12%"},{"text":"Led <select>"}]}],
            "skills":[{"name":"SQL"},{"name":"R&D"}]})"),
        {entry});
    struct Case {
        const char* name;
        std::string html;
        std::string blocks;  // "style|text;" per block, or the failure sentence
    };
    const Case cases[] = {
        {"a select reopened inside math in a table", "<table><math><select><mi><select><table>", refused},
        {"CDATA text inside svg in a table", "<table><svg><title><![CDATA[>]]>x", refused},
        {"a header cell closed inside math", "<table><math><th><ms><select></table>", refused},
        {"names in capitals", "<TABLE><SVG><select><title><select><caption>", refused},
        {"a template between the selects", "<table><math><select><mi><template></template><td>", refused},
        {"inside a r\u00e9sum\u00e9's root", root + "<table><td><svg><select><desc><table><table>" + end, refused},
        {"CDATA text inside a r\u00e9sum\u00e9's table", root + "<table><math><mi><![CDATA[&]]>x</table>" + end, refused},
        {"a harmless svg icon", root + "<p>Ada<svg viewBox='0 0 1 1'></svg></p>" + end, refused},
        {"a r\u00e9sum\u00e9 as the program writes it", written,
         "Title|Ada <math> Baker;Normal|Data analyst;Heading1|Data lead;Normal|Reads <table><svg> as text;"
         "Heading1|Analyst <svg>;Normal|Hill & Co \u00b7 2019;Caption|job;ListBullet|Cut costs 12%;"
         "ListBullet|Led <select>;Heading1|Relevant skills;Normal|SQL \u00b7 R&D;"},
        {"svg and math only in a comment and an attribute",
         root + "<!-- <table><svg> --><p title='<math>'>Text</p>" + end, "Title|Ada;Normal|Text;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_resume_read_in_child(c.html, c.blocks);
    }
}

TEST(DocxBaseName, CleansAndCutsTheTitle) {
    EXPECT_EQ(docx_base_name(DocumentKind::resume, "Senior Engineer (Remote) / EU", 3),
              "Resume Senior Engineer Remote EU v3");
    EXPECT_EQ(docx_base_name(DocumentKind::cover_letter, "Sales / Marketing (EU)", 1),
              "Cover letter Sales Marketing EU v1");
    EXPECT_EQ(docx_base_name(DocumentKind::resume, "Back-end Développeur", 2), "Resume Back-end Développeur v2");
    EXPECT_EQ(docx_base_name(DocumentKind::resume, "!!!", 1), "Resume  v1");
    // 70 letters: the name keeps the first 64, counted as characters and not bytes.
    std::string long_title;
    for (int i = 0; i < 70; ++i)
        long_title += "é";
    std::string expected;
    for (int i = 0; i < 64; ++i)
        expected += "é";
    EXPECT_EQ(docx_base_name(DocumentKind::resume, long_title, 4), "Resume " + expected + " v4");
}

std::string run_command(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char chunk[4096];
    while (std::size_t read = std::fread(chunk, 1, sizeof chunk, pipe))
        output.append(chunk, read);
    ::pclose(pipe);
    return output;
}

// Debian's own interpreter: python3-docx is a Debian package, and a python3 found first on
// the PATH (a version manager's) does not see it.
constexpr std::string_view k_python = "/usr/bin/python3";

bool python_docx_present() {
    return run_command(std::string(k_python) + " -c 'import docx; print(1)' 2>/dev/null") == "1\n";
}

TEST(DocxPackage, OpensInAStandardReaderWithItsTextAndStyles) {
    if (!python_docx_present())
        GTEST_SKIP() << "python3-docx is not installed (tools/install_dependencies.sh installs it)";
    std::vector<DocumentBlock> blocks = {
        {"Title", "Ann <Lee> & Co"},  {"Heading1", "Experience"}, {"Caption", "2019 – 2024"},
        {"ListBullet", "Led\tteams\r\n"}, {"Normal", "First\nSecond\rkept\x07\x0b!"},
    };
    auto package = build_docx_package(blocks);
    ASSERT_TRUE(package) << package.error();
    tovik::testing::TempFolder folder;
    std::ofstream(folder / "doc.docx", std::ios::binary) << *package;

    // One line per paragraph: the style's name, its numbering id and its text as JSON.
    std::string script =
        "import docx, json, sys\n"
        "d = docx.Document(sys.argv[1])\n"
        "ns = '{http://schemas.openxmlformats.org/wordprocessingml/2006/main}'\n"
        "for p in d.paragraphs:\n"
        "    num = p._p.find('.//' + ns + 'numId')\n"
        "    print(p.style.name, num.get(ns + 'val') if num is not None else '-', json.dumps(p.text))\n"
        "s = d.styles['Normal']\n"
        "print(s.font.name, s.font.size.pt, s.font.color.rgb, d.styles['Title'].font.bold,\n"
        "      d.styles['Title'].base_style.name, d.sections[0].page_width.inches, d.sections[0].left_margin.inches)\n";
    std::ofstream(folder / "read.py") << script;
    std::string output = run_command(std::string(k_python) + " " + (folder / "read.py").string() + " " +
                                     (folder / "doc.docx").string() + " 2>&1");
    EXPECT_EQ(output,
              "Title - \"Ann <Lee> & Co\"\n"
              "Heading 1 - \"Experience\"\n"
              "Caption - \"2019 \\u2013 2024\"\n"
              "List Bullet 1 \"Led\\tteams\"\n"
              // A carriage return inside a line is read back as itself, not as a line feed.
              "Normal - \"First\\nSecond\\rkept!\"\n"
              "Arial 11.0 171717 True Normal 8.5 0.875\n");
}

TEST(DocxPackage, HoldsSixStoredEntriesWithTheFixedDate) {
    auto package = build_docx_package({{"Normal", "x"}});
    ASSERT_TRUE(package) << package.error();
    tovik::testing::TempFolder folder;
    std::ofstream(folder / "doc.docx", std::ios::binary) << *package;
    std::string output = run_command(
        std::string(k_python) + " -c 'import sys, zipfile\n"
        "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.filename, i.compress_type, i.date_time)' " +
        (folder / "doc.docx").string() + " 2>&1");
    EXPECT_EQ(output,
              "[Content_Types].xml 0 (1980, 1, 1, 0, 0, 0)\n"
              "_rels/.rels 0 (1980, 1, 1, 0, 0, 0)\n"
              "word/_rels/document.xml.rels 0 (1980, 1, 1, 0, 0, 0)\n"
              "word/styles.xml 0 (1980, 1, 1, 0, 0, 0)\n"
              "word/numbering.xml 0 (1980, 1, 1, 0, 0, 0)\n"
              "word/document.xml 0 (1980, 1, 1, 0, 0, 0)\n");
}

// The package built in a child whose address space may grow by more and more, so that the
// archive writer's memory runs out at its steps: the child answers the package, the memory
// sentence, the export's sentence for a document not written, or the failure of one of our
// own allocations (which the command answers with the memory sentence), never the archive
// writer's own texts. The text is a little shorter than the room our document part grows
// to, so that the archive's copy of it needs more than the growing of that part did. The
// sweep runs in a process started for it alone: in one that earlier tests left with
// megabytes of freed heap, the archive would find its room there whatever the bound.
// The sweep of the test below: whether every bound was answered as it must be and both the
// package and the memory sentence were among the answers; what it saw on standard error
// when not.
bool archive_writer_answers_memory_sentence() {
    const std::vector<DocumentBlock> blocks = {{"Normal", std::string(7'800'000, 'a')}};
    (void)build_docx_package({{"Normal", "x"}});  // libzip is loaded before any bound
    const std::string memory =
        "There was not enough memory to finish this request. Close other programs and try again.";
    std::set<std::string> answers;
    std::string seen;
    bool wrong = false;
    for (std::uint64_t headroom = 8 * 1024 * 1024; headroom <= 32 * 1024 * 1024; headroom += 512 * 1024) {
        const std::string answer = tovik::testing::in_limited_child(headroom, [&] {
            auto package = build_docx_package(blocks);
            return package ? std::string("package") : package.error();
        });
        wrong = wrong || (answer != "package" && answer != memory && answer != "threw std::bad_alloc" &&
                          answer != k_document_not_written_text);
        if (answers.insert(answer).second || wrong)
            seen += std::to_string(headroom) + " bytes of room: " + answer + "\n";
    }
    const bool right = !wrong && answers.contains("package") && answers.contains(memory);
    if (!right)
        std::fprintf(stderr, "%s", seen.c_str());
    return right;
}

TEST(DocxPackage, AnArchiveWriterOutOfMemoryAnswersTheMemorySentence) {
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(archive_writer_answers_memory_sentence() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

// The main document part of a package: its entries are stored uncompressed, so the part's
// text stands in the package's bytes as written.
std::string document_part(const std::string& package) {
    auto start = package.find("<w:document");
    auto end = package.find("</w:document>", start);
    return start == std::string::npos || end == std::string::npos ? "" : package.substr(start, end - start);
}

TEST(DocxPackage, ControlCharactersAndNoncharactersOfTheHtmlAreRemovedFromTheText) {
    auto blocks = read_document_blocks(
        DocumentKind::resume,
        "<div class='tailored-resume-document'><p>a\x07" "b\x0b" "c\xEF\xBF\xBE" "d\xEF\xBF\xBF" "e\tf\x0cg</p></div>");
    ASSERT_TRUE(blocks) << blocks.error();
    auto package = build_docx_package(*blocks);
    ASSERT_TRUE(package) << package.error();
    const std::string document = document_part(*package);
    EXPECT_NE(document.find(R"(<w:t xml:space="preserve">abcde)" "\t" R"(fg</w:t>)"), std::string::npos) << document;
    EXPECT_EQ(document.find("\xEF\xBF\xBD"), std::string::npos) << document;
}

TEST(DocxPackage, DelC1ControlsAndOtherNoncharactersOfTheHtmlReachTheText) {
    auto blocks = read_document_blocks(DocumentKind::resume,
                                       "<div class='tailored-resume-document'><p>a\x7F" "b\xC2\x85" "c\xEF\xB7\x90"
                                       "d\xF0\x9F\xBF\xBF" "e</p></div>");
    ASSERT_TRUE(blocks) << blocks.error();
    auto package = build_docx_package(*blocks);
    ASSERT_TRUE(package) << package.error();
    const std::string document = document_part(*package);
    EXPECT_NE(document.find(R"(<w:t xml:space="preserve">a)" "\x7F" "b\xC2\x85" "c\xEF\xB7\x90" "d\xF0\x9F\xBF\xBF"
                            R"(e</w:t>)"),
              std::string::npos)
        << document;
    EXPECT_EQ(document.find("\xEF\xBF\xBD"), std::string::npos) << document;
}

std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

TEST(DocxDownloads, TakesTheNextFreeCopyNameAndNeverReplaces) {
    tovik::testing::TempFolder folder;
    for (const char* expected : {"Resume Analyst v2.docx", "Resume Analyst v2 (2).docx", "Resume Analyst v2 (3).docx"})
        EXPECT_EQ(save_docx_to_downloads(folder.path(), "Resume Analyst v2", "bytes").value_or("failed"), expected);
    std::ofstream(folder / "Resume Lead v1.docx") << "mine";
    EXPECT_EQ(save_docx_to_downloads(folder.path(), "Resume Lead v1", "bytes").value_or("failed"),
              "Resume Lead v1 (2).docx");
    std::ifstream kept(folder / "Resume Lead v1.docx");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "mine");

    tovik::testing::TempFolder full;
    std::ofstream(full / "Cover letter v1.docx") << "x";
    for (int copy = 2; copy <= 999; ++copy)
        std::ofstream(full / ("Cover letter v1 (" + std::to_string(copy) + ").docx")) << "x";
    auto refused = save_docx_to_downloads(full.path(), "Cover letter v1", "bytes");
    EXPECT_EQ(testing::failure(refused), "Too many copies of this document are already in Downloads.");
    EXPECT_EQ(file_names(full.path()).size(), 999u);  // no temporary file left

    EXPECT_EQ(testing::failure(save_docx_to_downloads(folder / "missing", "Resume v1", "bytes")),
              "Could not open your Downloads folder.");
}

// A save killed after its file was created, after it was written, and at random moments
// while it writes 32 MB leaves no temporary file: the folder is empty or holds the whole
// document under its name.
TEST(DocxDownloads, ASaveKilledAtAnyMomentLeavesNoTemporaryFile) {
    const std::string package(32 << 20, 'd');
    std::mt19937 seeded(26);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        tovik::testing::TempFolder folder;
        const int stop_stage = round < 2 ? round : -1;
        const bool killed = tovik::testing::run_in_child(
            [&] {
                return save_docx_to_downloads(folder.path(), "Resume v1", package, [&](DocxSaveStage stage) {
                           if (static_cast<int>(stage) == stop_stage)
                               ::raise(SIGKILL);
                       }).has_value();
            },
            stop_stage < 0 ? std::uniform_int_distribution<long>(0, 60'000)(seeded) : -1);
        const std::vector<std::string> names = file_names(folder.path());
        if (stop_stage >= 0) {
            EXPECT_EQ(names, std::vector<std::string>{});
        } else if (!killed || !names.empty()) {
            EXPECT_EQ(names, std::vector<std::string>{"Resume v1.docx"});
        }
        if (!names.empty()) {
            std::ifstream saved(folder / "Resume v1.docx", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}).size(), package.size());
        }
    }
}

// A saved Word file read with Python's own XML reader: the count of its paragraphs, the
// first 40 characters of its first and last, and the characters of all of them
// ("count|first|last|characters"), or the reader's error. The reader is expat's own stream
// of events, not a tree: building an element for every run of a document of hundreds of
// thousands of paragraphs cost two to three times as long, and the text read is the same.
std::string paragraphs_read_back(const std::filesystem::path& docx) {
    const std::string script =
        "import sys, zipfile, xml.parsers.expat\n"
        "w = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main '\n"
        "t, br, p = w + 't', w + 'br', w + 'p'\n"
        "texts, parts, inside = [], [], [False]\n"
        "def start(name, attributes):\n"
        "    if name == t:\n"
        "        inside[0] = True\n"
        "    elif name == br:\n"
        "        parts.append('\\n')\n"
        "def end(name):\n"
        "    if name == t:\n"
        "        inside[0] = False\n"
        "    elif name == p:\n"
        "        texts.append(''.join(parts))\n"
        "        parts.clear()\n"
        "def characters(text):\n"
        "    if inside[0]:\n"
        "        parts.append(text)\n"
        "reader = xml.parsers.expat.ParserCreate(namespace_separator=' ')\n"
        "reader.buffer_text = True\n"
        "reader.buffer_size = 1 << 20\n"
        "reader.StartElementHandler, reader.EndElementHandler = start, end\n"
        "reader.CharacterDataHandler = characters\n"
        "reader.ParseFile(zipfile.ZipFile(sys.argv[1]).open('word/document.xml'))\n"
        "print('%d|%s|%s|%d' % (len(texts), texts[0][:40], texts[-1][:40], sum(map(len, texts))), end='')\n";
    return run_command(std::string(k_python) + " -c \"" + script + "\" '" + docx.string() + "' 2>&1");
}

// The Word export in a process whose memory may grow only by what the export allows itself
// (160 times the document and a few megabytes more): every well-formed document up to the
// largest résumé the program takes in (15 MB), laid out as résumés are, is exported and
// reads back whole, while markup that would make the parser build millions of nodes, copy
// one text into hundreds of nested blocks, nest inline tags past what browsers nest or
// compare every attribute of a tag with every other is refused before it is parsed.
TEST(DocumentExport, EveryWellFormedResumeUpToTheLargestIsExportedAndHostileMarkupIsRefused) {
    using testing::nested;
    using testing::repeated;
    // `prefix` and a number, `times` times: " a0 a1 a2".
    auto numbered = [](std::string_view prefix, int times) {
        std::string out;
        for (int i = 0; i < times; ++i)
            out.append(prefix).append(std::to_string(i));
        return out;
    };
    const std::string root = "<article class=\"tailored-resume-document\">";
    const std::string end = "</article>";
    constexpr std::size_t k_largest = 15 * 1024 * 1024;
    struct Shape {
        const char* name;
        std::string open, unit, close;
        std::vector<std::string> paragraphs;  // the texts of each unit
    };
    auto characters = [](std::string_view text) {
        return std::ranges::count_if(text, [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
    };
    // What a document of `units` units of `texts` reads back as.
    auto read_back = [&](const std::vector<std::string>& texts, std::size_t units) {
        std::size_t all = 0;
        for (const std::string& text : texts)
            all += static_cast<std::size_t>(characters(text)) * units;
        auto first_characters = [](const std::string& text) {
            std::size_t end = 0;
            for (int kept = 0; end < text.size() && kept < 40; ++kept)
                for (++end; end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80;)
                    ++end;
            return text.substr(0, end);
        };
        return std::to_string(texts.size() * units) + "|" + first_characters(texts.front()) + "|" +
               first_characters(texts.back()) + "|" + std::to_string(all);
    };
    const std::string bullet(2'000, 'b');
    const Shape shapes[] = {
        {"sections", "",
         "<section class=\"resume-entry\"><h3>Reporting analyst</h3><p class=\"resume-meta\">Northwind Traders \u00b7 "
         "Leeds \u00b7 2015-01 \u00b7 2017-06</p><small>job</small><ul><li>Built the weekly sales report for 12 stores"
         "</li><li>Cut the monthly close from 5 days to 3</li></ul></section>",
         "",
         {"Reporting analyst", "Northwind Traders \u00b7 Leeds \u00b7 2015-01 \u00b7 2017-06", "job",
          "Built the weekly sales report for 12 stores", "Cut the monthly close from 5 days to 3"}},
        {"tables", "<table>", "<tr><td><p>2015 \u2013 2017</p></td><td><p>Analyst at Hillside Bank</p></td></tr>",
         "</table>", {"2015 \u2013 2017", "Analyst at Hillside Bank"}},
        {"lists", "<ul>", "<li>Built the weekly sales report for 12 stores</li>", "</ul>",
         {"Built the weekly sales report for 12 stores"}},
        {"short paragraphs", "", "<p>Led a team of four.</p>", "", {"Led a team of four."}},
        {"long bullets", "<ul>", "<li>" + bullet + "</li>", "</ul>", {bullet}},
    };
    struct Case {
        std::string name;
        std::string html;
        std::string answer;
        std::string read_back;  // of an exported document
    };
    std::vector<Case> cases;
    for (const Shape& shape : shapes)
        for (std::size_t size : {std::size_t{200'000}, k_largest}) {
            const std::size_t fixed = root.size() + shape.open.size() + shape.close.size() + end.size();
            const int units = static_cast<int>((size - fixed) / shape.unit.size());
            cases.push_back({std::string(shape.name) + " of " + std::to_string(size) + " bytes",
                             root + shape.open + repeated(shape.unit, units) + shape.close + end, "Resume Analyst v1.docx",
                             read_back(shape.paragraphs, static_cast<std::size_t>(units))});
        }
    cases.push_back({"6 MB of text in one paragraph", root + "<p>" + std::string(6'000'000, 'x') + "</p>" + end,
                     "Resume Analyst v1.docx", read_back({std::string(6'000'000, 'x')}, 1)});
    cases.push_back({"500,000 inline tags nested in pairs",
                     root + "<p>" + repeated("<b><i>x</i></b>", 500'000) + "</p>" + end, "Resume Analyst v1.docx",
                     read_back({std::string(500'000, 'x')}, 1)});
    const Case hostile[] = {
        {"2,000,000 paragraphs never closed", root + repeated("<p>", 2'000'000) + end, "Cannot read this document.", ""},
        {"500,000 inline tags nested", root + "<p>" + repeated("<b><i>", 250'000) + "x" + end,
         "Cannot read this document.", ""},
        {"one text inside 500 nested small elements",
         root + nested("<small>", "</small>", 500, std::string(100'000, 'x')) + end, "Cannot read this document.", ""},
        {"bold reopened in every paragraph", root + "<p><b>" + repeated("<p>x", 200'000) + end,
         "Cannot read this document.", ""},
        {"2,000 attributes on one paragraph", root + "<p" + numbered(" a", 2'000) + ">x</p>" + end,
         "Cannot read this document.", ""},
        {"40,000 attributes on one paragraph", root + "<p" + numbered(" a", 40'000) + ">x</p>" + end,
         "Cannot read this document.", ""},
    };
    cases.insert(cases.end(), std::begin(hostile), std::end(hostile));
    const bool can_read_back = run_command(std::string(k_python) + " -c 'print(1)' 2>/dev/null") == "1\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tovik::testing::TempFolder downloads;
        const std::uint64_t headroom = 160 * c.html.size() + 96 * 1024 * 1024;
        const std::string answer = tovik::testing::in_limited_child(headroom, [&] {
            auto saved =
                export_document_version({DocumentKind::resume, "ready", "Analyst", c.html, 1}, downloads.path());
            return saved ? *saved : saved.error();
        });
        EXPECT_EQ(answer, c.answer);
        if (!c.read_back.empty() && answer == c.answer && can_read_back) {
            EXPECT_EQ(paragraphs_read_back(downloads / answer), c.read_back);
        }
    }
}

// A large résumé exported in a process whose address space runs out on the way: the parser
// works in memory reserved before it starts, so running out anywhere is an allocation that
// fails as the program's others do (and a command answers it with a sentence), never a
// signal inside the parser.
TEST(DocumentExport, RunningOutOfMemoryOnTheWayIsAFailedAllocationNeverASignal) {
    const std::string root = "<article class=\"tailored-resume-document\"><p>";
    const std::string end = "</p></article>";
    for (std::size_t size : {std::size_t{6'000'000}, std::size_t{30'000'000}})
        for (std::uint64_t megabytes : {70, 90, 110, 200, 400}) {
            SCOPED_TRACE(std::to_string(size) + " bytes within " + std::to_string(megabytes) + " MB");
            const std::string html = root + std::string(size, 'x') + end;
            tovik::testing::TempFolder downloads;
            const std::string answer = tovik::testing::in_limited_child(megabytes * 1024 * 1024, [&] {
                auto saved =
                    export_document_version({DocumentKind::resume, "ready", "Analyst", html, 1}, downloads.path());
                return saved ? *saved : saved.error();
            });
            EXPECT_TRUE(answer == "Resume Analyst v1.docx" || answer == "threw std::bad_alloc") << answer;
        }
}

TEST(DocumentExport, SavesOnlyReviewedVersionsUnderTheirName) {
    tovik::testing::TempFolder downloads;
    const char* html = "<article class='tailored-cover-letter-document'><p>Dear team</p></article>";
    ExportedVersion version{DocumentKind::cover_letter, "review_required", "Data / Analyst", html, 2};
    EXPECT_EQ(testing::failure(export_document_version(version, downloads.path())),
              "Review and approve this version before exporting it.");
    version.status = "approved";
    EXPECT_EQ(export_document_version(version, downloads.path()).value_or(""), "Cover letter Data Analyst v2.docx");
    EXPECT_EQ(export_document_version(version, downloads.path()).value_or(""),
              "Cover letter Data Analyst v2 (2).docx");
    version.rendered_html = "<p>No root</p>";
    EXPECT_EQ(testing::failure(export_document_version(version, downloads.path())),
              "The saved document has no readable body.");
    EXPECT_EQ(file_names(downloads.path()).size(), 2u);
}

}  // namespace
}  // namespace tovik::jobs
