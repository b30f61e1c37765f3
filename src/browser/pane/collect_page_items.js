// The page bridge's generic item collector, run in its isolated world of a task's website
// pane; page_bridge_scripts.h says what it is called with.
//
// The discussion site's searches, the university news site's topic page and the technology
// news site's front page get the address rules that make their results verifiable.
(async (stepType, config, env) => {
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
})
