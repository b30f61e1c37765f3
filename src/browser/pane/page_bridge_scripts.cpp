#include "browser/pane/page_bridge_scripts.h"

#include <charconv>
#include <initializer_list>
#include <string>
#include <utility>

#include "browser/pane/collection_settings.h"

namespace tovik::browser {

namespace {

std::string number_text(double number) {
    char text[32];
    auto written = std::to_chars(std::begin(text), std::end(text), number);
    return std::string(text, written.ptr);
}

// `script` with every marker replaced by its text.
std::string filled(std::string script,
                   std::initializer_list<std::pair<std::string_view, std::string>> markers) {
    for (const auto& [marker, text] : markers)
        for (std::size_t at = script.find(marker); at != std::string::npos;
             at = script.find(marker, at + text.size()))
            script.replace(at, marker.size(), text);
    return script;
}

}  // namespace

// A step acts on exactly one visible element whose recorded identity still matches; any
// doubt stops the step with a sentence that says what to do, rather than acting on a guess.
const std::string_view k_browser_targets_script = R"js(((env) => {
  const {document, location, getComputedStyle, escape, HTMLInputElement, HTMLTextAreaElement, InputEvent, Event} = env;
  const normalize = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const query = (selector) => {
    if (!selector) return [];
    try {
      return Array.from(document.querySelectorAll(selector));
    } catch (error) {
      throw new Error('The selected target has an invalid selector. Choose the target again.');
    }
  };
  const visible = (node) => {
    if (!node || !node.isConnected) return false;
    const style = getComputedStyle(node);
    if (style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse') return false;
    const rect = node.getBoundingClientRect();
    return rect.width > 0 && rect.height > 0;
  };
  const name = (node) => normalize(node.getAttribute('aria-label')) || normalize(node.innerText) ||
                         normalize(node.textContent);
  const role = (node) => node.getAttribute('role') || node.tagName.toLowerCase();
  const locatorFor = (config) => {
    const locator = config.locators && typeof config.locators === 'object' ? config.locators : {};
    // A selector the user edited never falls back to the element picked before.
    if (config.selector && locator.selector && config.selector !== locator.selector) return {};
    return locator;
  };
  const selectors = (config) => {
    const locator = locatorFor(config);
    const list = [config.selector, locator.selector];
    for (const [key, attribute] of [['id', 'id'], ['testId', 'data-testid'], ['testId', 'data-test'],
                                    ['nameAttr', 'name'], ['ariaLabel', 'aria-label']]) {
      if (locator[key]) list.push(`[${attribute}="${escape(String(locator[key]))}"]`);
    }
    return [...new Set(list.filter((entry) => typeof entry === 'string' && entry.trim() !== ''))];
  };
  const wantedName = (locator) => normalize(locator.name) || normalize(locator.text);
  const matchesIdentity = (node, locator) => {
    if (locator.tagName && node.tagName.toLowerCase() !== String(locator.tagName).toLowerCase()) return false;
    if (locator.role && role(node) !== locator.role) return false;
    const wanted = wantedName(locator);
    return !wanted || name(node) === wanted;
  };
  const semanticMatches = (locator) => {
    if (!wantedName(locator) || !(locator.role || locator.tagName)) return [];
    return Array.from(document.querySelectorAll('*')).filter((node) => visible(node) && matchesIdentity(node, locator));
  };
  const inactive = (node) => node.disabled === true || node.getAttribute('aria-disabled') === 'true' ||
                             node.closest('[inert], [aria-disabled="true"], :disabled') !== null;
  const resolveAll = (config) => {
    for (const selector of selectors(config)) {
      const nodes = query(selector).filter(visible);
      if (nodes.length) return nodes;
    }
    return semanticMatches(locatorFor(config));
  };
  const resolveAction = (config) => {
    const locator = locatorFor(config);
    if (locator.pageOrigin && locator.pageOrigin !== location.origin)
      throw new Error('This target was selected on a different website. Review this page and choose the target again.');
    let nodes = [];
    let strategy = 'exact_name';
    const candidates = selectors(config);
    for (let index = 0; index < candidates.length && !nodes.length; index += 1) {
      nodes = query(candidates[index]).filter(visible);
      if (nodes.length) strategy = index === 0 ? 'selector' : 'recorded_attribute';
    }
    if (!nodes.length) nodes = semanticMatches(locator);
    if (!nodes.length) throw new Error('Could not find the selected element. Review the page and choose the target again.');
    if (nodes.length > 1)
      throw new Error(`The target matches ${nodes.length} visible elements. Choose one specific element before retrying.`);
    const node = nodes[0];
    if (!matchesIdentity(node, locator))
      throw new Error('The selected element has changed since it was recorded. Review it and choose the target again.');
    if (inactive(node))
      throw new Error('The selected element is disabled or inactive. Wait for it to become available before retrying.');
    return {node, evidence: {strategy, matchedCount: 1}};
  };
  const prepareAction = (node, config) => {
    node.scrollIntoView({block: 'center', inline: 'center'});
    if (!visible(node) || !matchesIdentity(node, locatorFor(config)))
      throw new Error('The target changed while preparing the action. Review the page before retrying.');
    if (inactive(node)) throw new Error('The selected element became disabled. Review the page before retrying.');
    const style = getComputedStyle(node);
    if (style.pointerEvents === 'none' || style.opacity === '0')
      throw new Error('The selected element is not currently interactive. Review the page before retrying.');
    if (typeof document.elementFromPoint === 'function') {
      const rect = node.getBoundingClientRect();
      const top = document.elementFromPoint(rect.left + rect.width / 2, rect.top + rect.height / 2);
      if (!top || (top !== node && !node.contains(top)))
        throw new Error('Another element covers this target. Take control to dismiss the dialog or review the page before retrying.');
    }
  };
  const textTypes = ['text', 'search', 'email', 'url', 'tel', 'number', 'date', 'time', 'datetime-local', 'month', 'week'];
  const writeText = (node, text) => {
    const type = String(node.type || '').toLowerCase() || 'text';
    if (type === 'password') throw new Error('Passwords must be entered during user takeover, never stored in a worker.');
    const isArea = node instanceof HTMLTextAreaElement;
    if (!isArea && !(node instanceof HTMLInputElement && textTypes.includes(type)))
      throw new Error('This element is not a supported text field. Choose an input or text area, or take control to edit it.');
    if (node.readOnly || node.disabled || node.getAttribute('aria-readonly') === 'true')
      throw new Error('This field cannot be edited. Review the page before retrying.');
    if (typeof text !== 'string') throw new Error('Add the text this step should enter before running it.');
    if (typeof node.maxLength === 'number' && node.maxLength >= 0 && text.length > node.maxLength)
      throw new Error('The text exceeds this field\u2019s maximum length. Shorten it before retrying.');
    const prototype = isArea ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    const descriptor = Object.getOwnPropertyDescriptor(prototype, 'value');
    const setter = descriptor && descriptor.set;
    if (!setter) throw new Error('This field cannot be edited reliably. Take control to enter the text.');
    node.focus();
    const before = new InputEvent('beforeinput', {bubbles: true, cancelable: true, inputType: 'insertReplacementText', data: text});
    if (!node.dispatchEvent(before)) throw new Error('The website prevented text entry. Take control to review this field.');
    const previous = node.value;
    setter.call(node, text);
    if (node.value !== text) {
      setter.call(node, previous);
      throw new Error('This field rejected the supplied value. Review its format before retrying.');
    }
    node.dispatchEvent(new InputEvent('input', {bubbles: true, inputType: 'insertReplacementText', data: text}));
    node.dispatchEvent(new Event('change', {bubbles: true}));
    if (node.value !== text) throw new Error('The website changed the entered value. Review the field before continuing.');
    return {valueAccepted: true};
  };
  const unique = (selector, element) => {
    try {
      const found = document.querySelectorAll(selector);
      return found.length === 1 && found[0] === element;
    } catch (error) {
      return false;
    }
  };
  const selectorFor = (element) => {
    if (element.id && unique(`#${escape(element.id)}`, element)) return `#${escape(element.id)}`;
    for (const attribute of ['data-testid', 'data-test', 'name', 'aria-label']) {
      const value = element.getAttribute(attribute);
      const selector = `[${attribute}="${escape(value ?? '')}"]`;
      if (value && unique(selector, element)) return selector;
    }
    const parts = [];
    for (let node = element; node && node.nodeType === 1 && parts.length < 32; node = node.parentElement) {
      let part = node.tagName.toLowerCase();
      const parent = node.parentElement;
      if (parent) {
        const same = Array.from(parent.children).filter((child) => child.tagName === node.tagName);
        if (same.length > 1) part += `:nth-of-type(${same.indexOf(node) + 1})`;
      }
      parts.unshift(part);
      const path = parts.join(' > ');
      if (unique(path, element)) return path;
    }
    throw new Error('Tovik could not identify this element uniquely. Choose a more specific element.');
  };
  return {visible, resolveAll, resolveAction, prepareAction, writeText, selectorFor};
}))js";

const std::string_view k_check_session_script = R"js((async (config, env) => {
  const text = (value, message) => {
    const given = value ?? '';
    if (typeof given !== 'string' || given.length > 2000) throw new Error(message);
    return given.trim();
  };
  const signedOut = text(config.signedOutSelector, 'Review the session check selectors.');
  const signedIn = text(config.signedInSelector, 'Review the session check selectors.');
  if (!signedOut) throw new Error('Add a signed-out selector to this session check.');
  const origins = [];
  for (const entry of text(config.sessionOrigins, 'Review the session check websites.').split(/\s+/).filter(Boolean)) {
    let parsed = null;
    try { parsed = new URL(entry); } catch (error) { parsed = null; }
    if (!parsed || !['http:', 'https:'].includes(parsed.protocol) || parsed.username || parsed.password ||
        parsed.pathname !== '/' || entry.includes('?') || entry.includes('#'))
      throw new Error(`Enter each session website as an origin, such as https://www.example.com, not "${entry}".`);
    origins.push(parsed.origin);
  }
  if (signedIn && !origins.length) throw new Error('Add the expected website to confirm a signed-in account.');
  const present = (selector) => {
    try {
      return env.query(selector).some(env.visible);
    } catch (error) {
      throw new Error('A session check selector is invalid. Review the step and retry.');
    }
  };
  const started = env.now();
  let readySince = null;
  for (;;) {
    const origin = env.origin();
    if (!/^https?:\/\//.test(origin) || (origins.length && !origins.includes(origin)))
      throw new Error('Return to the expected website in the task browser, then check sign-in again.');
    if (present(signedOut)) throw new Error(config.message || 'Sign in in the task browser, then check sign-in again.');
    if (env.ready()) {
      if (readySince === null) readySince = env.now();
      if (signedIn && present(signedIn)) return {signedIn: true, sessionCheck: 'signed_in_element_visible'};
      if (!signedIn && env.now() - readySince >= 500) return {signedIn: null, sessionCheck: 'no_sign_out_prompt'};
    } else {
      readySince = null;
    }
    if (env.now() - started > 5000)
      throw new Error('Tovik could not confirm the session. Check the account page and retry, or review the step settings.');
    await env.wait(100);
  }
}))js";

namespace {

// Collect only what the page verifiably shows: results, or a confirmed empty state. The
// wait's key, default and bounds are the collection setting's, filled in once.
constexpr std::string_view k_collection_readiness_template = R"js((async (config, env) => {
  const limit = config.$TIMEOUT_KEY ?? $TIMEOUT_DEFAULT;
  if (typeof limit !== 'number' || !Number.isFinite(limit) || limit < $TIMEOUT_MIN || limit > $TIMEOUT_MAX)
    throw new Error('Collection wait must be between $TIMEOUT_MIN and $TIMEOUT_MAX milliseconds.');
  const ready = typeof config.readySelector === 'string' ? config.readySelector.trim() : '';
  const empty = typeof config.emptyStateSelector === 'string' ? config.emptyStateSelector.trim() : '';
  if (empty && !ready) throw new Error('Choose a page-ready element before accepting an empty-results message.');
  for (const selector of [config.selector, ready, empty]) {
    if (typeof selector !== 'string' || !selector.trim()) continue;
    try {
      env.query(selector);
    } catch (error) {
      throw new Error('A collection selector is invalid. Review the collection settings before retrying.');
    }
  }
  const started = env.now();
  let emptySince = null;
  for (;;) {
    const isReady = !ready || env.query(ready).some(env.visible);
    if (isReady) {
      const nodes = env.resolveAll(config);
      if (nodes.length) return nodes;
    }
    if (isReady && empty && env.query(empty).some(env.visible)) {
      if (emptySince === null) emptySince = env.now();
      if (env.now() - emptySince >= 600) return [];
    } else {
      emptySince = null;
    }
    const left = limit - (env.now() - started);
    if (left <= 0)
      throw new Error('Collection could not be verified: no visible results or confirmed empty-results message. ' +
                      'The page may still be loading, require sign-in, or need a repaired target. Review the page, then retry.');
    await env.wait(Math.min(150, left));
  }
}))js";

}  // namespace

std::string_view collection_readiness_script() {
    static const std::string text =
        filled(std::string(k_collection_readiness_template),
               {
                   {"$TIMEOUT_KEY", std::string(collection_timeout_ms.key)},
                   {"$TIMEOUT_DEFAULT", std::string(*collection_timeout_ms.default_value)},
                   {"$TIMEOUT_MIN", number_text(*collection_timeout_ms.minimum)},
                   {"$TIMEOUT_MAX", number_text(*collection_timeout_ms.maximum)},
               });
    return text;
}

// The generic collector. The discussion site's searches, the university news site's topic
// page and the technology news site's front page get the address rules that make their
// results verifiable.
const std::string_view k_collect_page_items_script = R"js((async (stepType, config, env) => {
  const maxItems = config.maxItems ?? 200;
  if (!Number.isInteger(maxItems) || maxItems < 1 || maxItems > 200)
    throw new Error('Choose a whole number between 1 and 200 items per check.');
  const withoutFragment = (address) => {
    const parsed = new URL(address);
    parsed.hash = '';
    return parsed.href;
  };
  if (config.expectedPageUrl && withoutFragment(config.expectedPageUrl) !== withoutFragment(env.url))
    throw new Error('The browser is on a different source page. Reopen the configured page and retry.');
  let pathPattern = null;
  let titlePatterns = [];
  try {
    if (config.urlPathPattern) pathPattern = new RegExp(config.urlPathPattern);
    titlePatterns = (Array.isArray(config.titleRemovePatterns) ? config.titleRemovePatterns : [])
      .map((pattern) => new RegExp(pattern, 'gi'));
    if (config.captureContext && config.contextSelector) env.validateSelector(config.contextSelector);
  } catch (error) {
    throw new Error('A saved collection rule is invalid. Review the link filters, title cleanup, and context selector.');
  }
  let search = null;
  if (config.redditSearchUrl) {
    search = redditSources.search(config.redditSearchUrl);
    const shown = redditSources.search(env.url);
    if (!search || !shown || search.key !== shown.key)
      throw new Error('The Reddit search or its filters changed. Reopen the configured search and retry.');
  }
  const nodes = await env.collectionNodes(config);
  const collapse = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  if (stepType === 'extract_text') {
    const items = nodes.map((node) => String(node.innerText || node.textContent || '').trim())
      .filter((text) => text !== '').slice(0, maxItems);
    if (nodes.length && !items.length)
      throw new Error('The selected elements contain no readable text. Repair the collection target.');
    return {items, sourcePageUrl: env.url};
  }
  const page = new URL(env.url);
  const newsOrigin = 'https://news.mit.edu';
  const newsIndex = config.expectedPageUrl === 'https://news.mit.edu/topic/artificial-intelligence2' &&
    config.selector === '.term-page--news-article--item--title--link' && config.canonicalize === true &&
    ['^/[0-9]{4}/[^/]+/?$', '^\\/(?:[0-9]{4}\\/[^/]+|[a-z0-9-]+-[0-9]{4})\\/?$'].includes(config.urlPathPattern);
  const technologyFront = config.expectedPageUrl === 'https://www.technologyreview.com/';
  const isArticle = (address) => address.origin === newsOrigin && !address.username && !address.password &&
    /^\/(?:index(?:\.|%2e)php\/)?(?:[0-9]{4}\/[^/]+|[a-z0-9-]+-[0-9]{4})\/?$/i.test(address.pathname);
  const tracking = (name) => /^utm_/i.test(name) || ['fbclid', 'gclid', 'dclid', 'msclkid'].includes(name.toLowerCase());
  const items = [];
  const seen = new Set();
  let linked = 0;
  let articles = 0;
  let visited = 0;
  let duplicateTitles = 0;
  for (const node of nodes) {
    if (items.length >= maxItems) break;
    visited += 1;
    const link = node.closest('a[href]') || node.querySelector('a[href]');
    if (!link || !link.getAttribute('href')) continue;
    let address;
    try { address = new URL(link.getAttribute('href'), env.url); } catch (error) { continue; }
    if (!['http:', 'https:'].includes(address.protocol)) continue;
    if (config.sameOriginListings && (address.username || address.password || address.origin !== page.origin)) continue;
    linked += 1;
    const article = isArticle(address);
    if (newsIndex) {
      if (!article) continue;
      articles += 1;
    }
    if (article && config.canonicalize && (newsIndex || technologyFront))
      address.pathname = address.pathname.replace(/^\/index(?:\.|%2e)php(?=\/)/i, '');
    if (config.includeUrlContains && !address.href.includes(config.includeUrlContains)) continue;
    if (pathPattern && !pathPattern.test(address.pathname)) continue;
    let postId = null;
    if (search) {
      const post = redditSources.post(address.href, search.community);
      if (!post) continue;
      postId = post.id;
      address.search = '';
    }
    if (config.canonicalize) {
      const kept = [];
      let missing = false;
      if (Array.isArray(config.canonicalQueryParams)) {
        for (const name of config.canonicalQueryParams) {
          const values = address.searchParams.getAll(name);
          if (values.some((value) => value !== '')) values.forEach((value) => kept.push([name, value]));
          else missing = true;
        }
      } else {
        for (const [name, value] of address.searchParams) if (!tracking(name)) kept.push([name, value]);
      }
      if (config.requireCanonicalQueryParams && (!Array.isArray(config.canonicalQueryParams) || missing)) continue;
      kept.sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      address.search = new URLSearchParams(kept).toString();
      address.hash = '';
      if (config.canonicalPath) address.pathname = config.canonicalPath;
      if (address.hostname === 'reddit.com' || address.hostname.endsWith('.reddit.com')) {
        const segments = address.pathname.split('/').filter((segment) => segment !== '');
        const at = segments.indexOf('comments');
        if (at >= 0 && segments.length >= at + 3) address.pathname = `/${segments.slice(0, at + 3).join('/')}/`;
      }
    }
    let title = collapse(String(node.innerText || '').trim() || String(link.innerText || '').trim() ||
                         link.getAttribute('aria-label'));
    for (const pattern of titlePatterns) title = title.replace(pattern, '');
    title = title.trim();
    if (title.length < Number(config.minTitleLength || 1)) continue;
    const key = postId ?? address.href;
    if (seen.has(key)) {
      if (postId) duplicateTitles += 1;
      continue;
    }
    seen.add(key);
    const item = {title, url: address.href};
    if (config.recordSourcePage) item.sourcePageUrl = env.url;
    if (config.captureContext) {
      const context = link.closest(config.contextSelector ||
                                   "article, li, [data-testid*='job'], [class*='job_seen'], [class*='jobCard']");
      const content = context ? collapse(context.innerText || context.textContent || title).slice(0, 4000) : '';
      if (content) item.content = content;
    }
    items.push(item);
  }
  if (nodes.length && !linked)
    throw new Error('The selected elements contain no usable web links. Choose the result links or repair the collection target.');
  if (newsIndex && !articles) throw new Error('No MIT News article links could be verified. Review the topic page and retry.');
  if (search && nodes.length && !items.length)
    throw new Error('No Reddit post titles and permalinks could be verified. Review the search results and retry.');
  const output = {items, sourcePageUrl: env.url};
  if (search)
    output.redditCoverage = {searchUrl: config.redditSearchUrl, titlesSeen: nodes.length, titlesChecked: visited,
                             postCount: items.length, duplicateTitles};
  return output;
}))js";

}  // namespace tovik::browser
