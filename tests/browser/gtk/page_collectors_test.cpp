// The page bridge's site readers in a real website pane (under Xvfb), on pages served on the
// loopback interface. Each reader is run in the bridge's world with the page's own document
// and the address of the site it reads for, since the loopback server cannot be that site.

#include <chrono>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser/gtk/pane_test_application.h"
#include "browser/pane/page_bridge.h"
#include "browser/pane/page_bridge_scripts.h"
#include "ipc/window_labels.h"
#include "platform/gtk/local_http_server.h"
#include "platform/gtk/spin_main_loop.h"
#include "platform/shell/application.h"
#include "platform/shell/gtk/gtk_clipboard.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "upgrade/upgrade_list.h"

namespace tovik::browser {
namespace {

namespace shell = platform::shell;
using nlohmann::json;

// Chooses in run() which of the bridge's scripts becomes the page's "reader" function. Four of
// them are called with (config, env); generic_links alone takes the mode name 'extract_links' in
// front.
enum class Reader { generic_links, article, listing, rental, job_board };

// One row of a test's table, filled by position: a row that needs neither prepare nor fetch stops
// after outcome. The fields are bare pointers, so whatever they point to has to outlive the row;
// string literals do, and a built string must be kept in a named variable.
struct ReaderCase {
    const char* name;
    // Reaches the reader as env.url, while the document itself comes from the loopback server.
    // Relative links are expected to resolve against this address: "/view/d/desk-lamp/zyxw98765"
    // comes out as a link on the listing site, not on the loopback origin.
    const char* url;     // the address the reader is told the page has
    // Pasted unquoted into the script as the right-hand side of "const config =", so it must be a
    // valid JavaScript expression; JSON is one.
    const char* config;  // the step's settings
    // The first character decides how check() reads it: "{" means the JSON the reader must return,
    // anything else the exact text of the error it must throw.
    const char* outcome;  // the output's JSON, or the error message
    // Runs after config is defined and before the reader is called, outside the try block. If it
    // throws, no result is ever stored and the case ends as "no answer" after the wait in run().
    const char* prepare = "";  // a statement run on the page first
    // A JavaScript function that takes the address and returns a promise of an object with ok,
    // url, headers and body. Left empty, it selects the fetch in run() that goes to the loopback
    // server.
    const char* fetch = "";  // the article reader's fetch, when not the page's own
};

// Holds one application with one website pane per test. A test starts its server, calls open()
// once, then sends a table of cases through check(); run() needs the pane and the origin that
// open() leaves behind, and puts the page back after a case so that the next one starts from the
// served page.
class PageCollectorsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are set before the store is created and the application is built, so that
        // whatever follows them lands in the temporary directory and not in the user's own data.
        m_environment.set("XDG_DATA_HOME", m_home.path().string());
        m_environment.set("XDG_STATE_HOME", (m_home.path() / "state").string());
        MUST(test::create_pane_test_store());
        // Page calls are answered with null at once: the readers are run directly by script, so no
        // application command is needed behind the pane.
        auto built = test::build_pane_test_application([](shell::InvokeCall& call) { return call.responder.resolve(nullptr); });
        ASSERT_TRUE(built) << built.error();
        // Read from the result before its application is moved out in the next statement.
        m_shell = built->shell;
        m_application.emplace(std::move(built->application));
    }

    // Scripts and page loads report back through the main loop, so waiting has to keep that loop
    // running; a plain sleep would hold up the very answer it waits for. The condition may call
    // evaluate(), which runs the loop again inside this wait. The result tells whether the
    // condition was met, and callers must check it.
    bool spin_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
        return ::tovik::testing::spin_main_loop_until(done, limit);
    }

    // Opens a website pane on the served page and waits until it has loaded it whole: a
    // reader run on a page still being parsed sees only its first cards.
    void open(const std::string& origin) {
        ASSERT_TRUE(m_shell->create_window(
            MUST(create_site_pane(m_application->handle(), k_profile, label(), origin + "/page"))));
        // The address is awaited before the ready state, because a new web view may still show its
        // initial blank document, and that one can already report "complete". Only once the
        // address begins with the server's origin does the ready state speak of the served page.
        ASSERT_TRUE(spin_until([&] {
            auto url = m_shell->current_url(label());
            return url && url->starts_with(origin);
        }));
        ASSERT_TRUE(spin_until([&] { return evaluate("document.readyState") == "complete"; }));
        // run() builds both its default fetch and the address it reloads from this value, so
        // open() has to come before the first case.
        m_origin = origin;
    }

    // The single source of the pane's label: creating the window, running scripts, reading the
    // address and reloading must all name the same web view.
    static std::string label() { return ipc::focused_site_label(k_profile); }

    // Turns the shell's callback into a return value by running the main loop until the answer is
    // in. A failed evaluation gives "<failed>", which is not "complete", so the waits for the
    // ready state simply ask again.
    std::string evaluate(const std::string& script) {
        std::optional<Result<std::string>> read;
        // The answer is moved into an optional, which tells "nothing has arrived yet" apart from
        // "an error has arrived"; the wait below ends on either.
        m_shell->evaluate_script_for_text(label(), script, [&](Result<std::string> answer) { read = std::move(answer); });
        EXPECT_TRUE(spin_until([&] { return read.has_value(); }));
        // Two layers are unwrapped: the first star takes the Result out of the optional, the
        // second the text out of the Result. The condition tests them in that order, so neither is
        // opened while empty.
        return read && *read ? **read : std::string("<failed>");
    }

    // The reader's output or error for one case, run in the bridge's world with the same
    // environment the bridge gives it.
    json run(Reader reader, const ReaderCase& c) {
        // The shared helpers are written as a module, and "export" is a syntax error inside the
        // async function that run() builds. The text therefore starts just behind the first
        // "export " (7 characters), so that "export const a" would become "const a". The marker
        // must be present: without it npos + 7 wraps round to 6 and the first six characters are
        // lost. Any later "export" would stay in.
        const std::string_view sources = k_discussion_sources_script.substr(k_discussion_sources_script.find("export ") + 7);
        std::string_view text;
        std::string call = "reader(config, env)";
        // Each text is a JavaScript expression whose value is a function, since it is placed after
        // "const reader =".
        switch (reader) {
        // This script serves more than one mode, so its call names the mode before the usual two
        // arguments.
        case Reader::generic_links: text = k_collect_page_items_script; call = "reader('extract_links', config, env)"; break;
        case Reader::article: text = k_read_article_brief_script; break;
        case Reader::listing: text = k_collect_listing_cards_script; break;
        case Reader::rental: text = k_collect_rental_cards_script; break;
        case Reader::job_board: text = k_collect_job_board_script; break;
        }
        // Dumping through json gives a quoted and escaped JavaScript string literal, ready to be
        // pasted into the script.
        const std::string quoted_origin = json(m_origin).dump();
        // By default only the path of the requested address is kept and asked of the loopback
        // server: a request for "/2025/lamps#top" on the publisher's site becomes "/2025/lamps" on
        // the local origin. The answer is copied into a plain object because a real Response would
        // report the loopback address; url repeats the address asked for, so the reader sees an
        // answer that was not redirected.
        std::string fetch = *c.fetch ? std::string(c.fetch)
                                     : "(address, init) => fetch(" + quoted_origin + " + new URL(address).pathname, init)"
                                       ".then((r) => ({ok: r.ok, url: address, headers: r.headers, body: r.body}))";
        // The function is async, so evaluating the script returns before the reader is done; the
        // outcome is left in window.__collected as JSON text, {"ok": ...} or {"error": message},
        // for the polling below. It is cleared first so that an old outcome can't be taken for a
        // new one. The helpers are declared in the same function as the reader, which is how the
        // reader's code can see their names. env.parse uses a template element, whose content is
        // inert: scripts in fetched HTML do not run.
        std::string script = "window.__collected = undefined; (async () => {\n"
                             "const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));\n"
                             "const targets = " + std::string(k_browser_targets_script) +
                             "({document, location, getComputedStyle: (node) => window.getComputedStyle(node), "
                             "escape: (value) => CSS.escape(value), HTMLInputElement, HTMLTextAreaElement, InputEvent, Event});\n"
                             "const readiness = " + std::string(collection_readiness_script()) + ";\n"
                             "const collectionNodes = (config) => readiness(config, {query: (s) => "
                             "Array.from(document.querySelectorAll(s)), visible: targets.visible, resolveAll: "
                             "targets.resolveAll, now: () => performance.now(), wait});\n" +
                             std::string(sources) + "\nconst reader = " + std::string(text) + ";\n" +
                             "const config = " + c.config + ";\n" + c.prepare + ";\n" +
                             "const env = {collectionNodes, visible: targets.visible, url: " + json(c.url).dump() +
                             ", validateSelector: (s) => document.querySelector(s), document, fetch: " + fetch +
                             ", parse: (html) => { const t = document.createElement('template'); t.innerHTML = html; "
                             "return t.content; }};\n"
                             "try { window.__collected = JSON.stringify({ok: await " + call + "}); }\n"
                             "catch (error) { window.__collected = JSON.stringify({error: error.message}); }\n})();";
        // This string, like "no answer" below, equals neither an "ok" nor an "error" object, so
        // check() fails the case and prints the reason.
        if (!m_shell->evaluate_script(label(), script))
            return "not evaluated";
        // Declared outside the condition, because the text that ended the wait is also the one
        // parsed at the end.
        std::string answer;
        // Undefined is read as empty text, which means the reader is still at work. Success and
        // failure both store non-empty JSON, so either ends the wait.
        EXPECT_TRUE(spin_until([&] { return (answer = evaluate("String(window.__collected ?? '')")) != ""; },
                               std::chrono::seconds(30)));
        // The page goes back as it was for the next case.
        EXPECT_TRUE(m_shell->load_url(label(), m_origin + "/page"));
        // The old document also reports "complete" until the reload replaces it, so the stored
        // outcome is appended to the ready state. The old page then reads as complete{"ok":...}
        // and only a freshly loaded one, which has no outcome, gives exactly "complete". Without
        // this the next case could run on a page about to vanish, or on one that a prepare
        // statement has changed.
        EXPECT_TRUE(spin_until([&] { return evaluate("document.readyState + (window.__collected ?? '')") == "complete"; }));
        return answer.empty() ? json("no answer") : json::parse(answer);
    }

    // Compares parsed JSON, not text, so white space and the order of keys in the expected strings
    // are free, while the order of the items in an array still counts. A mismatch is recorded
    // without stopping, and the trace names the case.
    void check(Reader reader, const ReaderCase& c) {
        SCOPED_TRACE(c.name);
        json got = run(reader, c);
        const std::string expected = c.outcome;
        if (expected.starts_with("{"))
            EXPECT_EQ(got, json({{"ok", json::parse(expected)}}));
        else
            EXPECT_EQ(got, json({{"error", expected}}));
    }

    static constexpr const char* k_profile = "profile_sites";
    ::tovik::testing::TemporaryDirectory m_home;
    ::tovik::testing::ScopedEnvironment m_environment;
    // Points at the shell inside the built application and owns nothing; it is valid only while
    // m_application holds that application.
    shell::gtk::GtkShell* m_shell = nullptr;
    // Optional because the application can only be built in SetUp(), after the environment is set.
    // It is declared after m_home and m_environment and so destroyed before them: the application
    // is gone before its directories are.
    std::optional<shell::Application> m_application;
    // Scheme, host and port without a final slash; callers append "/page" themselves.
    std::string m_origin;
};

// Each list is picked by its own selector, so one page serves good and bad cards. In the good
// list, the first and third cards are one listing, written once with a query and fragment and once
// as a relative link. Their titles differ, yet the third is skipped as a repeat; the conflict pair
// differs in price, and that is an error. The hidden location must not show up in the content. The
// currency is offered both as an object and as an array, and both must be understood.
constexpr std::string_view k_listing_page = R"html(<!doctype html><html><head><meta charset="utf-8">
<script type="application/ld+json" id="ld_searchpage_data">
{"breadcrumb":{"itemListElement":[{"item":"https://sfbay.craigslist.org/search/area/sfc?cat=sss"}]}}</script>
<script type="application/ld+json" id="ld_searchpage_results">
{"itemListElement":[{"item":{"offers":{"priceCurrency":"USD"}}},{"item":{"offers":[{"priceCurrency":"USD"}]}}]}</script>
</head><body>
<ol class="good">
<li class="result"><a class="posting-title" href="https://sfbay.craigslist.org/view/d/brass-lamp/abcd1234ef?x=1#top">
  <span>Brass   lamp</span></a><div class="details"><span class="price">$40</span><span class="location">Mission</span></div></li>
<li class="result"><a class="posting-title" href="/view/d/desk-lamp/zyxw98765"><span>Desk lamp</span></a>
  <div class="details"><span class="location">SoMa</span><span class="location" style="display:none">Hidden</span></div></li>
<li class="result"><a class="posting-title" href="/view/d/brass-lamp/abcd1234ef"><span>Brass lamp again</span></a>
  <div class="details"><span class="price">$40</span><span class="location">Mission</span></div></li>
</ol>
<ol class="conflict">
<li class="result"><a class="posting-title" href="/view/d/chair/chair12345">Chair</a><span class="priceinfo">$5</span></li>
<li class="result"><a class="posting-title" href="/view/d/chair/chair12345">Chair</a><span class="priceinfo">$9</span></li>
</ol>
<ol class="foreign"><li class="result"><a class="posting-title" href="https://example.com/view/d/x/abcdefgh12">Elsewhere</a></li></ol>
</body></html>)html";

// The configured search is compared with the address the reader is told and with the category data
// embedded in the page, and a card that can't be verified fails the whole reading instead of being
// dropped.
TEST_F(PageCollectorsTest, TheListingCollectorReadsOnlyTheConfiguredSearch) {
    ::tovik::testing::LocalHttpServer site{std::string(k_listing_page)};
    open(site.origin());
    // The parameters stand in another order here than in the first case's address. Both are
    // accepted for the same configured search, which shows that order does not matter;
    // sourcePageUrl repeats the address exactly as it was told.
    const char* search = "https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss";
    // The limit of 201 lies one past the largest allowed. The message for a page that is no search
    // names its host and path but leaves out "?x=1". The last two rows alter the embedded data
    // through prepare: one adds a second breadcrumb with another category, the other makes the
    // data unparseable, and the two must give different messages.
    const ReaderCase cases[] = {
        {"two listings, a repeat skipped, a missing price left empty",
         "https://sfbay.craigslist.org/search/area/sfc?cat=sss&query=lamp",
         R"({"selector":".good .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         R"({"items":[
  {"url":"https://sfbay.craigslist.org/view/d/brass-lamp/abcd1234ef","title":"Brass lamp",
   "sourcePageUrl":"https://sfbay.craigslist.org/search/area/sfc?cat=sss&query=lamp","content":"Brass lamp · $40 · Mission",
   "craigslistCard":{"price":"$40","location":"Mission","currency":"USD"}},
  {"url":"https://sfbay.craigslist.org/view/d/desk-lamp/zyxw98765","title":"Desk lamp",
   "sourcePageUrl":"https://sfbay.craigslist.org/search/area/sfc?cat=sss&query=lamp","content":"Desk lamp · SoMa",
   "craigslistCard":{"price":"","location":"SoMa","currency":"USD"}}],
  "sourcePageUrl":"https://sfbay.craigslist.org/search/area/sfc?cat=sss&query=lamp"})"},
        {"only the first cards", search, R"({"selector":".good .result","maxItems":1,"craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         R"({"items":[{"url":"https://sfbay.craigslist.org/view/d/brass-lamp/abcd1234ef","title":"Brass lamp",
   "sourcePageUrl":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss","content":"Brass lamp · $40 · Mission",
   "craigslistCard":{"price":"$40","location":"Mission","currency":"USD"}}],
   "sourcePageUrl":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})"},
        {"another item searched", search,
         R"({"selector":".good .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?cat=sss&query=desk"})",
         "Craigslist changed the search area or filters. Reopen the configured search and retry."},
        {"configured search of another category", search,
         R"({"selector":".good .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?cat=hhh&query=lamp"})",
         "The configured Craigslist search needs a regional for-sale address and an item to find."},
        {"the page is not a search", "https://sfbay.craigslist.org/about/help?x=1",
         R"({"selector":".good .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?cat=sss&query=lamp"})",
         "Craigslist did not show the configured regional for-sale search. Current page: sfbay.craigslist.org/about/help. "
         "Reopen the search and retry."},
        {"two cards of one listing disagree", search,
         R"({"selector":".conflict .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         "Two Craigslist cards for this listing show different details. Refresh the search and retry."},
        {"a card linking elsewhere", search,
         R"({"selector":".foreign .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         "A Craigslist card has no verifiable title and listing link. Check the results and retry."},
        {"too many listings asked for", search,
         R"({"selector":".good .result","maxItems":201,"craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         "Choose between 1 and 200 listings per check."},
        {"the page shows another category", search,
         R"({"selector":".good .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         "The page category does not match the selected for-sale search.",
         R"(document.getElementById('ld_searchpage_data').textContent =
              '{"breadcrumb":{"itemListElement":[{"item":"/search/area/sfc?cat=sss"},{"item":"/search/area/sfc?cat=fua"}]}}')"},
        {"unreadable page data", search,
         R"({"selector":".good .result","craigslistSearch":"https://sfbay.craigslist.org/search/area/sfc?query=lamp&cat=sss"})",
         "The Craigslist page category could not be verified.",
         "document.getElementById('ld_searchpage_data').textContent = '{oops'"},
    };
    // The cases share one pane and run in order; since run() reloads the page after a case, the
    // changes made by prepare in one row do not reach the next.
    for (const ReaderCase& c : cases)
        check(Reader::listing, c);
}

// The first card gives its facts in the definition list: "$1,250.50" becomes 1250.5 and "2 bd / 1
// ba" becomes 2 bedrooms, while city and zip come from the address. The second falls back: its
// title link is hidden, so the address serves as title, and the facts come from the blurbs.
// "Studio" counts as 0 bedrooms, "Call" gives no rent, and 2/30/2025, a day no calendar has, is
// kept as text but not listed as available.
constexpr std::string_view k_rental_page = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div class="good">
<div class="listing"><h2 class="js-listing-title"><a href="/listings/detail/0a1b2c3d-1111-2222-3333-444455556666">Sunny flat</a></h2>
  <a class="js-link-to-detail" href="https://acme.appfolio.com/listings/detail/0a1b2c3d-1111-2222-3333-444455556666/">View</a>
  <span class="js-listing-address">12 Oak St, Springfield, IL 62701</span>
  <dl class="js-listing-quick-facts"><dt>RENT</dt><dd>$1,250.50</dd><dt>Bed / Bath</dt><dd>2 bd / 1 ba</dd>
  <dt>Available</dt><dd>7/1/25</dd></dl></div>
<div class="listing"><h2 class="js-listing-title"><a href="/listings/detail/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee" style="display:none">Hidden</a></h2>
  <span class="js-listing-address">9 Elm Rd</span><span class="js-listing-blurb-rent">Call</span>
  <span class="js-listing-blurb-bed-bath">Studio / 1 ba</span><span class="js-listing-available">Available 2/30/2025</span>
  <a class="js-link-to-detail" href="/listings/detail/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee">View</a></div>
</div>
<div class="conflict">
<div class="listing"><h2 class="js-listing-title"><a href="/listings/detail/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee">A</a></h2></div>
<div class="listing"><h2 class="js-listing-title"><a href="/listings/detail/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee">B</a></h2></div>
</div>
<div class="mismatch">
<div class="listing"><h2 class="js-listing-title"><a href="/listings/detail/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee">A</a></h2>
  <a class="js-link-to-detail" href="/listings/detail/ffffffff-bbbb-cccc-dddd-eeeeeeeeeeee">View</a></div>
</div>
</body></html>)html";

// Unlike the listing collector, this one treats two cards with the same link but different titles,
// "A" and "B", as a conflict.
TEST_F(PageCollectorsTest, TheRentalCollectorChecksEveryCardAgainstTheBoard) {
    ::tovik::testing::LocalHttpServer site{std::string(k_rental_page)};
    open(site.origin());
    // Told without a final slash, while the first case configures one. The two match, boardUrl
    // keeps the configured spelling and sourcePageUrl the told one.
    const char* board = "https://acme.appfolio.com/listings";
    // The coverage counts show when a limit cut the reading short: with maxItems 1, two cards are
    // seen and one is checked. A query on the page's address is refused even though the path
    // matches. In the mismatch card the title link and the detail link carry different ids, so
    // neither is believed; in the first good card they differ only by host part and a final slash,
    // and that is accepted.
    const ReaderCase cases[] = {
        {"two rentals with their facts", board, R"({"selector":".good .listing","appfolioBoard":"https://acme.appfolio.com/listings/"})",
         R"({"items":[
  {"title":"Sunny flat","url":"https://acme.appfolio.com/listings/detail/0a1b2c3d-1111-2222-3333-444455556666",
   "address":"12 Oak St, Springfield, IL 62701","city":"Springfield","zip":"62701","rentUsd":1250.5,"bedrooms":2,
   "listedAvailable":true,"availability":"7/1/25","rentText":"$1,250.50","bedText":"2 bd / 1 ba",
   "boardUrl":"https://acme.appfolio.com/listings/","sourcePageUrl":"https://acme.appfolio.com/listings"},
  {"title":"9 Elm Rd","url":"https://acme.appfolio.com/listings/detail/aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee",
   "address":"9 Elm Rd","city":null,"zip":null,"rentUsd":null,"bedrooms":0,"listedAvailable":false,
   "availability":"2/30/2025","rentText":"Call","bedText":"Studio / 1 ba",
   "boardUrl":"https://acme.appfolio.com/listings/","sourcePageUrl":"https://acme.appfolio.com/listings"}],
  "sourcePageUrl":"https://acme.appfolio.com/listings","rentalCoverage":{"cardsSeen":2,"cardsChecked":2}})"},
        {"only the first card", board, R"({"selector":".good .listing","maxItems":1,"appfolioBoard":"https://acme.appfolio.com/listings"})",
         R"({"items":[
  {"title":"Sunny flat","url":"https://acme.appfolio.com/listings/detail/0a1b2c3d-1111-2222-3333-444455556666",
   "address":"12 Oak St, Springfield, IL 62701","city":"Springfield","zip":"62701","rentUsd":1250.5,"bedrooms":2,
   "listedAvailable":true,"availability":"7/1/25","rentText":"$1,250.50","bedText":"2 bd / 1 ba",
   "boardUrl":"https://acme.appfolio.com/listings","sourcePageUrl":"https://acme.appfolio.com/listings"}],
  "sourcePageUrl":"https://acme.appfolio.com/listings","rentalCoverage":{"cardsSeen":2,"cardsChecked":1}})"},
        {"another vendor's board", board, R"({"selector":".good .listing","appfolioBoard":"https://other.appfolio.com/listings"})",
         "Reopen the selected AppFolio rental board and retry this step."},
        {"a board with a query", "https://acme.appfolio.com/listings?page=2",
         R"({"selector":".good .listing","appfolioBoard":"https://acme.appfolio.com/listings"})",
         "Reopen the selected AppFolio rental board and retry this step."},
        {"the same rental told twice", board, R"({"selector":".conflict .listing","appfolioBoard":"https://acme.appfolio.com/listings"})",
         "The board shows conflicting details for the same rental. Review the listing before retrying."},
        {"links to two rentals in one card", board, R"({"selector":".mismatch .listing","appfolioBoard":"https://acme.appfolio.com/listings"})",
         "A rental card has no verifiable title and listing link. Review the board and retry."},
        {"no rentals allowed", board, R"({"selector":".good .listing","maxItems":0,"appfolioBoard":"https://acme.appfolio.com/listings"})",
         "Choose 1 to 200 rentals per board."},
    };
    for (const ReaderCase& c : cases)
        check(Reader::rental, c);
}

// The dashes that trail "Berlin" and "Remote" are decoration and must not reach the output. The
// second opening has no categories, so its card holds empty strings and its content is the title
// alone. The broken posting stands outside the jobs list to keep the good selector clear of it.
// The message about no postings is in the page throughout, but only the last case names it in its
// settings.
constexpr std::string_view k_job_board_page = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<div class="postings-wrapper"><div class="jobs">
<div class="posting" data-qa-posting-id="11111111-2222-3333-4444-555555555555">
  <a class="posting-title" href="https://jobs.lever.co/acme/11111111-2222-3333-4444-555555555555"><h5 data-qa="posting-name">Senior Front-End Engineer</h5>
  <span class="posting-category location">Berlin &mdash;</span><span class="workplaceTypes">Remote &ndash;</span>
  <span class="posting-category commitment">Full-time</span></a></div>
<div class="posting" data-qa-posting-id="66666666-2222-3333-4444-555555555555">
  <a class="posting-title" href="/acme/66666666-2222-3333-4444-555555555555/"><h5 data-qa="posting-name">Product Designer</h5></a></div>
</div>
<div class="broken"><div class="posting" data-qa-posting-id="not-an-id">
  <a class="posting-title" href="/acme/not-an-id"><h5 data-qa="posting-name">Engineer</h5></a></div></div>
<p class="no-postings-message">No job postings currently open at this time.</p>
</div></body></html>)html";

// The role filters the openings by its words, ignoring case and extra spaces, and the counts
// report how many cards were checked beside how many matched.
TEST_F(PageCollectorsTest, TheJobBoardCollectorKeepsTheOpeningsOfTheRole) {
    ::tovik::testing::LocalHttpServer site{std::string(k_job_board_page)};
    open(site.origin());
    const char* board = "https://jobs.lever.co/acme?team=eng";
    // The first opening as the reader must return it for the role case. requestedRole repeats the
    // configured text untouched, double space and capitals included, although the matching ignores
    // both.
    const char* engineer = R"({"title":"Senior Front-End Engineer",
   "url":"https://jobs.lever.co/acme/11111111-2222-3333-4444-555555555555",
   "content":"Senior Front-End Engineer · Berlin · Remote · Full-time",
   "leverCard":{"location":"Berlin","workplace":"Remote","commitment":"Full-time","requestedRole":"front-end  ENGINEER"},
   "sourcePageUrl":"https://jobs.lever.co/acme?team=eng"})";
    // A named string and not a temporary: the table below stores only its c_str() pointer, which
    // must still be valid when the loop reads it. Two cards are checked and one matches, since
    // "Product Designer" lacks the role's words.
    const std::string one = std::string(R"({"items":[)") + engineer +
                            R"(],"sourcePageUrl":"https://jobs.lever.co/acme?team=eng","jobCoverage":{"cardsChecked":2,"matchingOpenings":1}})";
    // The expected address may differ by a final slash and a fragment, but not by its query:
    // team=ops is refused. More matches than maxItems is an error here, not a shortened list, so
    // an empty role with a limit of 1 fails on two openings while a limit of 2 passes. In
    // "engineer !!" the second word has no letter or digit and spoils the role. With no cards at
    // all, the board counts as empty because its own message is found.
    const ReaderCase cases[] = {
        {"the role's words in order", board,
         R"({"selector":".jobs .posting","leverJobRole":"front-end  ENGINEER","expectedPageUrl":"https://jobs.lever.co/acme/?team=eng#x"})",
         one.c_str()},
        {"a role of white space matches every opening", board,
         R"({"selector":".jobs .posting","leverJobRole":"  ","maxItems":2,"expectedPageUrl":"https://jobs.lever.co/acme?team=eng"})",
         R"({"items":[{"title":"Senior Front-End Engineer","url":"https://jobs.lever.co/acme/11111111-2222-3333-4444-555555555555",
   "content":"Senior Front-End Engineer · Berlin · Remote · Full-time",
   "leverCard":{"location":"Berlin","workplace":"Remote","commitment":"Full-time","requestedRole":"  "},
   "sourcePageUrl":"https://jobs.lever.co/acme?team=eng"},
   {"title":"Product Designer","url":"https://jobs.lever.co/acme/66666666-2222-3333-4444-555555555555","content":"Product Designer",
    "leverCard":{"location":"","workplace":"","commitment":"","requestedRole":"  "},"sourcePageUrl":"https://jobs.lever.co/acme?team=eng"}],
   "sourcePageUrl":"https://jobs.lever.co/acme?team=eng","jobCoverage":{"cardsChecked":2,"matchingOpenings":2}})"},
        {"more matches than allowed", board,
         R"({"selector":".jobs .posting","leverJobRole":"","maxItems":1,"expectedPageUrl":"https://jobs.lever.co/acme?team=eng"})",
         "More openings match than the configured limit. Narrow the role or the employer board filters and retry."},
        {"a word that is no role", board,
         R"({"selector":".jobs .posting","leverJobRole":"engineer !!","expectedPageUrl":"https://jobs.lever.co/acme?team=eng"})",
         "Use a role title containing letters or numbers."},
        {"a role that is no text", board,
         R"({"selector":".jobs .posting","leverJobRole":7,"expectedPageUrl":"https://jobs.lever.co/acme?team=eng"})",
         "Review the job title for this board."},
        {"other filters", board,
         R"({"selector":".jobs .posting","leverJobRole":"engineer","expectedPageUrl":"https://jobs.lever.co/acme?team=ops"})",
         "The employer board or its filters changed. Reopen the selected board and retry."},
        {"not the job board", "https://example.com/acme",
         R"({"selector":".jobs .posting","leverJobRole":"engineer","expectedPageUrl":"https://jobs.lever.co/acme"})",
         "Reopen the selected Lever employer board and retry."},
        {"an opening without a posting id", board,
         R"({"selector":".broken .posting","leverJobRole":"engineer","expectedPageUrl":"https://jobs.lever.co/acme?team=eng"})",
         "An opening is missing a verified job title or employer posting link. Review the board and retry."},
        {"a board that says it has none", board,
         R"({"selector":".none","readySelector":".postings-wrapper","emptyStateSelector":".no-postings-message",
             "leverJobRole":"engineer","expectedPageUrl":"https://jobs.lever.co/acme?team=eng"})",
         R"({"items":[],"sourcePageUrl":"https://jobs.lever.co/acme?team=eng","jobCoverage":{"cardsChecked":0,"matchingOpenings":0}})"},
    };
    for (const ReaderCase& c : cases)
        check(Reader::job_board, c);
}

// The first two links are one post, seen with a tracking parameter and on the old host with other
// capitals. The third belongs to another community, and the fourth is relative. That makes four
// titles, two posts and one duplicate; the stranger is dropped without an error as long as others
// remain. Of the news links, only the first is an article; the second leads to a topic.
constexpr std::string_view k_results_page = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<ul class="posts">
<li><a href="https://www.reddit.com/r/lamps/comments/abc123/brass_lamp/?utm_source=feed">Brass lamp</a></li>
<li><a href="https://old.reddit.com/r/Lamps/comments/ABC123/">Brass lamp (old)</a></li>
<li><a href="https://www.reddit.com/r/other/comments/zzz999/lamp/">Elsewhere</a></li>
<li><a href="/r/lamps/comments/def456/desk_lamp">Desk lamp</a></li>
</ul>
<ul class="strays"><li><a href="https://www.reddit.com/r/other/comments/zzz999/lamp/">Elsewhere</a></li></ul>
<div class="news">
<a class="term-page--news-article--item--title--link" href="https://news.mit.edu/index.php/2025/robots-learn-0101?utm_source=x">Robots learn</a>
<a class="term-page--news-article--item--title--link" href="https://news.mit.edu/topic/robotics">Robotics topic</a>
</div>
</body></html>)html";

// Both halves go through the same generic reader; the settings decide whether it verifies posts of
// a searched community or articles matched by a path pattern.
TEST_F(PageCollectorsTest, DiscussionSearchesAndTheNewsIndexGiveOnlyVerifiedLinks) {
    ::tovik::testing::LocalHttpServer site{std::string(k_results_page)};
    open(site.origin());
    // Written differently from the configured search on purpose: another host, a final slash, "on"
    // where the settings say 1, and a tracking parameter. None of these changes what was searched,
    // so the two must match; a different sort does change it and is refused in the second case.
    const char* search = "https://www.reddit.com/r/lamps/search/?q=brass&sort=new&restrict_sr=on&utm_source=x";
    const char* topic = "https://news.mit.edu/topic/artificial-intelligence2";
    // The path pattern wants a four-digit year first. The article's raw path begins with
    // "/index.php", so it passes only because that part is taken off before the pattern is
    // applied; "/topic/robotics" fails it. When nothing verifiable is left, as after the last case
    // removes the only article, the reader must report an error, not an empty list.
    const ReaderCase discussion[] = {
        {"one item per post of the searched community", search,
         R"({"selector":".posts a","canonicalize":true,"redditSearchUrl":"https://old.reddit.com/r/Lamps/search?q=brass&sort=new&restrict_sr=1"})",
         R"({"items":[{"title":"Brass lamp","url":"https://www.reddit.com/r/lamps/comments/abc123/brass_lamp/"},
                      {"title":"Desk lamp","url":"https://www.reddit.com/r/lamps/comments/def456/desk_lamp/"}],
             "sourcePageUrl":"https://www.reddit.com/r/lamps/search/?q=brass&sort=new&restrict_sr=on&utm_source=x",
             "redditCoverage":{"searchUrl":"https://old.reddit.com/r/Lamps/search?q=brass&sort=new&restrict_sr=1",
                               "titlesSeen":4,"titlesChecked":4,"postCount":2,"duplicateTitles":1}})"},
        {"the search sorted otherwise", "https://www.reddit.com/r/lamps/search/?q=brass&sort=top&restrict_sr=1",
         R"({"selector":".posts a","redditSearchUrl":"https://www.reddit.com/r/lamps/search?q=brass&sort=new&restrict_sr=1"})",
         "The Reddit search or its filters changed. Reopen the configured search and retry."},
        {"only posts of other communities", search,
         R"({"selector":".strays a","redditSearchUrl":"https://www.reddit.com/r/lamps/search?q=brass&sort=new&restrict_sr=1"})",
         "No Reddit post titles and permalinks could be verified. Review the search results and retry."},
        {"the topic page's articles under one address", topic,
         R"({"selector":".term-page--news-article--item--title--link","canonicalize":true,"urlPathPattern":"^/[0-9]{4}/[^/]+/?$",
             "expectedPageUrl":"https://news.mit.edu/topic/artificial-intelligence2"})",
         R"({"items":[{"title":"Robots learn","url":"https://news.mit.edu/2025/robots-learn-0101"}],
             "sourcePageUrl":"https://news.mit.edu/topic/artificial-intelligence2"})"},
        {"a topic page without articles", topic,
         R"({"selector":".term-page--news-article--item--title--link","canonicalize":true,"urlPathPattern":"^/[0-9]{4}/[^/]+/?$",
             "expectedPageUrl":"https://news.mit.edu/topic/artificial-intelligence2"})",
         "No MIT News article links could be verified. Review the topic page and retry.",
         "document.querySelector('.news a').remove()"},
    };
    for (const ReaderCase& c : discussion)
        check(Reader::generic_links, c);
}

// Paragraphs are numbered from 1 in page order, skipped ones included, which is why the excerpts
// are 2 and 5. The first is too short, the third repeats the second, and the fourth shares no
// telling word with the headline. The fifth is long enough to be cut, at a word's end and with an
// ellipsis. The double space in the headline must collapse to one.
constexpr std::string_view k_article_page = R"html(<!doctype html><html><head><meta charset="utf-8"></head><body>
<h1>Brass lamps  return to city kitchens</h1>
<p>Short intro.</p>
<p>Across the city, shop owners say the demand for old fittings has grown every month.</p>
<p>Across the city, shop owners say the demand for old fittings has grown every month.</p>
<p>Nothing in this sentence mentions the words of the heading at all, only other things.</p>
<p>The brass lamps that once hung in every city kitchen are back, and the workshops that restore them cannot keep up with the orders that arrive each week from owners of old houses, new flats and small restaurants alike, many of whom want the same warm light their grandparents cooked under, even when the wiring inside must be replaced entirely before the lamp can be used again safely.</p>
<script>document.title = 'article';</script>
</body></html>)html";

// The pane stays on the index while the article comes through env.fetch. By default that is the
// same served page under the article's path, so most rows only change the answer to the fetch.
TEST_F(PageCollectorsTest, TheArticleReaderKeepsTwoExcerptsOfTheLinkedArticle) {
    ::tovik::testing::LocalHttpServer site{std::string(k_article_page)};
    open(site.origin());
    // The fragment is there to be ignored: the settings name the index without it, and
    // sourcePageUrl comes out without it.
    const char* index = "https://news.example.org/lamps#latest";
    // Shared by the rows whose settings are valid, so that what fails there is the fetched answer.
    // The "#top" of the article's address must not appear in the output.
    const char* brief = R"({"selector":"p","articleBrief":{"indexUrl":"https://news.example.org/lamps",
                           "expectedUrl":"https://news.example.org/2025/lamps#top"}})";
    // The size limit is 1048576 bytes and is checked twice. A declared length of 1048577 is
    // refused although the body is tiny; a body of 1048576 letters plus 7 characters of tags
    // declares nothing and is caught while being read. The custom fetches set url themselves,
    // because a Response made by hand has an empty one; appending 'x' to it stands for a redirect.
    // In the last row maxItems limits the paragraphs looked at, so only "Short intro." is
    // considered and nothing readable is found.
    const ReaderCase cases[] = {
        {"the first paragraph and the one nearest the headline", index, brief,
         R"({"sourcePageUrl":"https://news.example.org/2025/lamps","items":[{"title":"Brass lamps return to city kitchens",
  "url":"https://news.example.org/2025/lamps","sourcePageUrl":"https://news.example.org/lamps",
  "articleBrief":{"version":1,"excerpts":[
    {"paragraph":2,"text":"Across the city, shop owners say the demand for old fittings has grown every month."},
    {"paragraph":5,"text":"The brass lamps that once hung in every city kitchen are back, and the workshops that restore them cannot keep up with the orders that arrive each week from owners of old houses, new flats and small restaurants alike, many of whom want the same warm light their grandparents cooked under, even when the wiring inside…"}]},
  "content":"Across the city, shop owners say the demand for old fittings has grown every month.\n\nThe brass lamps that once hung in every city kitchen are back, and the workshops that restore them cannot keep up with the orders that arrive each week from owners of old houses, new flats and small restaurants alike, many of whom want the same warm light their grandparents cooked under, even when the wiring inside…"}]})"},
        {"an article on another site", index,
         R"({"selector":"p","articleBrief":{"indexUrl":"https://news.example.org/lamps","expectedUrl":"https://other.example.org/2025/lamps"}})",
         "This article must belong to the publisher page that supplied its link. Review the source and retry."},
        {"the index itself", index,
         R"({"selector":"p","articleBrief":{"indexUrl":"https://news.example.org/lamps","expectedUrl":"https://news.example.org/lamps#x"}})",
         "This article must belong to the publisher page that supplied its link. Review the source and retry."},
        {"not a page", index, brief, "The publisher did not return the requested HTML article.", "",
         "(address) => Promise.resolve({ok: true, url: address, headers: new Headers({'content-type': 'application/json'}), "
         "body: null})"},
        {"a redirected answer", index, brief, "The publisher did not return the requested HTML article.", "",
         "(address) => Promise.resolve({ok: true, url: address + 'x', headers: new Headers({'content-type': 'text/html'}), "
         "body: null})"},
        {"a declared length past the limit", index, brief,
         "The article exceeds the 1 MiB reading limit or its body is unavailable.", "",
         "(address) => Promise.resolve(new Response('<h1>x</h1>', {headers: {'content-type': 'text/html; charset=utf-8', "
         "'content-length': '1048577'}})).then((r) => ({ok: r.ok, url: address, headers: r.headers, body: r.body}))"},
        {"a body past the limit", index, brief, "The article exceeds the 1 MiB reading limit.", "",
         "(address) => Promise.resolve(new Response('<p>' + 'a'.repeat(1048576) + '</p>', {headers: {'content-type': "
         "'text/html'}})).then((r) => ({ok: r.ok, url: address, headers: r.headers, body: r.body}))"},
        {"no headline", index, brief, "The article has no readable headline. Check the page and retry.", "",
         "(address) => Promise.resolve(new Response('<p>' + 'b'.repeat(80) + '</p>', {headers: {'content-type': "
         "'text/html'}})).then((r) => ({ok: r.ok, url: address, headers: r.headers, body: r.body}))"},
        {"paragraphs too short", index,
         R"({"selector":"p","maxItems":1,"articleBrief":{"indexUrl":"https://news.example.org/lamps",
             "expectedUrl":"https://news.example.org/2025/lamps"}})",
         "The article body contains no readable paragraphs. Check the page and retry."},
    };
    for (const ReaderCase& c : cases)
        check(Reader::article, c);
}

}  // namespace
}  // namespace tovik::browser
