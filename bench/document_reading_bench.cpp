// Reading the paragraphs of a stored résumé, as the approval, the Word export and the
// hand-over to guided apply do: a résumé as the program writes it, 500 nested sections
// (as deep as the reader goes), 100,000 nested divs and spans, which the reader refuses
// before parsing for their depth, and 100,000 paragraphs side by side, 100,000 paragraphs
// each followed by a comment, and 2,000,000 paragraphs never closed, which it refuses
// before parsing for the work they would make; 500,000 pairs of inline tags, and résumés
// of the largest size the program takes in (15 MB) made of entry sections, table rows or
// short paragraphs, and one paragraph of 3,000,000 line breaks (15 MB), which it reads. Beside
// each, the scan of the markup alone, as the reader runs it before parsing; and the Word
// package of the résumé, the short paragraphs and the line breaks, as the export writes it.
// The refused documents should cost about what the scan of their size does: the scan is
// linear, and the parser never sees them.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <string_view>

#include "jobs/deep_markup.h"
#include "jobs/documents/document_blocks.h"
#include "jobs/documents/docx_package.h"
#include "jobs/documents/markup_nesting.h"

namespace {

using namespace tovik;
using jobs::testing::repeated;

// The largest résumé the program takes in.
constexpr int k_largest = 15 * 1024 * 1024;

std::string in_root(const std::string& body) {
    return "<article class=\"tailored-resume-document\">" + body + "</article>";
}

const std::string& document(int which) {
    static const std::string documents[] = {
        in_root("<header><h1>Ada Baker</h1><p>Analyst</p><h2>Data lead</h2></header>" +
                repeated("<section class=\"resume-entry\"><h3>Analyst</h3><p class=\"resume-meta\">Hill &amp; Co"
                         "</p><small>job</small><ul><li>Grew sales by 40%</li><li>Led a team</li></ul></section>",
                         12)),
        in_root(jobs::testing::nested("<section>", "</section>", 500, "<p>Deep</p>")),
        in_root(repeated("<p>Flat</p>", jobs::testing::k_deep)),
        in_root(jobs::testing::nested("<div>", "</div>", jobs::testing::k_deep, "<p>Deep</p>")),
        in_root("<p>" + jobs::testing::nested("<span>", "</span>", jobs::testing::k_deep, "Deep") + "</p>"),
        in_root(repeated("<p>Note</p><!-- a - b -- c -->", jobs::testing::k_deep)),
        in_root(repeated("<p>", 2'000'000)),
        in_root("<p>" + repeated("<b><i>x</i></b>", 500'000) + "</p>"),
        in_root(repeated("<section class=\"resume-entry\"><h3>Reporting analyst</h3><p class=\"resume-meta\">"
                         "Northwind Traders, Leeds, 2015-01 to 2017-06</p><small>job</small><ul><li>Built the weekly "
                         "sales report for 12 stores</li><li>Cut the monthly close from 5 days to 3</li></ul></section>",
                         k_largest / 260)),
        in_root("<table>" + repeated("<tr><td><p>2015 to 2017</p></td><td><p>Analyst at Hillside Bank</p></td></tr>",
                                     k_largest / 80) +
                "</table>"),
        in_root(repeated("<p>Led a team of four.</p>", k_largest / 28)),
        in_root("<p>" + repeated("x<br>", 3'000'000) + "</p>"),
    };
    return documents[which];
}

constexpr const char* k_names[] = {"resume", "500_levels", "100000_flat_paragraphs", "100000_nested_divs",
                                   "100000_nested_spans", "100000_comments", "2000000_unclosed_paragraphs",
                                   "500000_inline_pairs", "15MB_of_sections", "15MB_of_table_rows",
                                   "15MB_of_short_paragraphs", "3000000_line_breaks"};

void BM_ReadDocumentBlocks(benchmark::State& state) {
    const std::string& html = document(static_cast<int>(state.range(0)));
    state.SetLabel(k_names[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(jobs::read_document_blocks(records::DocumentKind::resume, html));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_ReadDocumentBlocks)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

// The Word export of a document: its blocks read and written as the package, as the
// export does before it saves the file.
void BM_WordPackage(benchmark::State& state) {
    const std::string& html = document(static_cast<int>(state.range(0)));
    state.SetLabel(k_names[state.range(0)]);
    for (auto _ : state) {
        auto blocks = jobs::read_document_blocks(records::DocumentKind::resume, html);
        if (!blocks) {
            state.SkipWithError(blocks.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(jobs::build_docx_package(*blocks));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_WordPackage)->Arg(0)->Arg(10)->Arg(11)->Unit(benchmark::kMillisecond);

// The bound and the block elements the reader scans with.
constexpr std::size_t k_most_open_elements = 512;
constexpr std::array<std::string_view, 6> k_block_elements = {"h1", "h2", "h3", "li", "p", "small"};

void BM_MarkupScanAlone(benchmark::State& state) {
    const std::string& html = document(static_cast<int>(state.range(0)));
    state.SetLabel(k_names[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(jobs::read_markup(html, k_most_open_elements, k_block_elements));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_MarkupScanAlone)->DenseRange(0, 11)->Unit(benchmark::kMillisecond);

}  // namespace
