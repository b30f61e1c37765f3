#pragma once
// The pieces of the page bridge that act on a page, each a parenthesised function
// expression inserted verbatim into the bridge (page_bridge.cpp): target resolution and
// the click and text actions, the session check, the wait for collection results, the
// generic item collector, the article reader and the site-specific collectors. Each is a
// JavaScript file of its own beside this header (browser_targets.js, check_session.js,
// collection_readiness.js, collect_page_items.js, discussion_sources.js,
// read_article_brief.js, listing_cards.js, rental_cards.js, job_board.js), which node's
// tests reach, held in the program as text written at build time.

#include <string_view>

namespace tovik::browser {

// Called with {document, location, getComputedStyle, escape, HTMLInputElement,
// HTMLTextAreaElement, InputEvent, Event}; returns {visible, resolveAll, resolveAction,
// prepareAction, writeText, selectorFor}.
extern const std::string_view k_browser_targets_script;
// Called with (config, {origin, ready, query, visible, now, wait}); resolves to
// {signedIn, sessionCheck} or throws the sentence for the user.
extern const std::string_view k_check_session_script;
// Called with any value; returns the text an approval names the element by.
extern const std::string_view k_person_text_script;
// Called with (config, {query, visible, resolveAll, now, wait}); resolves to the result
// elements, possibly none, or throws. Filled in at its first use, which may throw
// std::bad_alloc; the text lives for the whole program.
std::string_view collection_readiness_script();
// The same with the collection wait's key, default and bounds still to be filled in.
extern const std::string_view k_collection_readiness_template;
// Called with (stepType, config, {collectionNodes, visible, url, validateSelector});
// resolves to {items, sourcePageUrl} or throws.
// Refers to `redditSources`, which the bridge declares before it.
extern const std::string_view k_collect_page_items_script;

// A module text: what follows its first "export " declares `redditSources`, whose
// `search(address)` answers {community, query, key} or null and whose
// `post(address, community)` answers {id, community} or null.
extern const std::string_view k_discussion_sources_script;
// Called with (config, {url, fetch, parse}); resolves to the article output or throws.
extern const std::string_view k_read_article_brief_script;
// Each called with (config, {collectionNodes, visible, url, validateSelector, document});
// resolves to the site's output or throws.
extern const std::string_view k_collect_listing_cards_script;
extern const std::string_view k_collect_rental_cards_script;
extern const std::string_view k_collect_job_board_script;

}  // namespace tovik::browser
