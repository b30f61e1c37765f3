#include "browser/pane/page_bridge_scripts.h"

namespace tovik::browser {

// Kept as a module text: the bridge inserts what follows "export ", a plain declaration.
const std::string_view k_discussion_sources_script = R"js(// Address rules of the discussion site.
export const redditSources = (() => {
  const origins = ['https://reddit.com', 'https://www.reddit.com', 'https://old.reddit.com'];
  const tracking = (name) => /^utm_/i.test(name) || ['fbclid', 'gclid', 'dclid', 'msclkid'].includes(name.toLowerCase());
  const parse = (address) => {
    let url;
    try {
      url = new URL(address);
    } catch (error) {
      return null;
    }
    return url.username || url.password || !origins.includes(url.origin) ? null : url;
  };
  const search = (address) => {
    const url = parse(address);
    const match = url ? /^\/(?:r\/([a-z0-9_]+)\/)?search\/?$/i.exec(url.pathname) : null;
    if (!match) return null;
    const params = url.searchParams;
    if (['q', 'sort', 'type', 'restrict_sr'].some((name) => params.getAll(name).length > 1)) return null;
    const query = params.get('q');
    const type = params.get('type');
    if (!query || params.get('sort') !== 'new' || (type !== null && type !== 'posts')) return null;
    params.set('type', 'posts');
    const community = match[1] ?? '';
    if (community) {
      if (!['1', 'true', 'on'].includes(params.get('restrict_sr'))) return null;
      params.set('restrict_sr', '1');
    }
    const kept = [...params].filter(([name]) => !tracking(name)).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
    return {community, query, key: `${url.pathname.toLowerCase().replace(/\/$/, '')}?${new URLSearchParams(kept)}`};
  };
  const post = (address, community = '') => {
    const url = parse(address);
    const match = url ? /^\/r\/([a-zA-Z0-9_]+)\/comments\/([a-zA-Z0-9]+)(?:\/[^/]+)?\/?$/.exec(url.pathname) : null;
    if (!match || (community && match[1].toLowerCase() !== community.toLowerCase())) return null;
    return {id: match[2].toLowerCase(), community: match[1]};
  };
  return {search, post};
})();
)js";

// Reads one article linked from the publisher's index page: fetched from the same origin
// without credentials, bounded in time and size, parsed inertly, and cut to two excerpts.
const std::string_view k_read_article_brief_script = R"js((async (config, env) => {
  const collapse = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const brief = config.articleBrief ?? {};
  const withoutFragment = (address) => {
    const url = new URL(address);
    url.hash = '';
    return url;
  };
  const index = withoutFragment(brief.indexUrl);
  const current = withoutFragment(env.url);
  const article = withoutFragment(brief.expectedUrl);
  if (current.href !== index.href || article.origin !== current.origin || article.protocol !== 'https:' ||
      article.username || article.password || article.href === index.href)
    throw new Error('This article must belong to the publisher page that supplied its link. Review the source and retry.');
  const limit = 1048576;
  const controller = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    controller.abort();
  }, 8000);
  try {
    const response = await env.fetch(article.href, {method: 'GET', mode: 'same-origin', redirect: 'error',
                                                    credentials: 'omit', referrerPolicy: 'no-referrer',
                                                    signal: controller.signal});
    if (!response.ok || response.url !== article.href ||
        !/^text\/html\s*(?:;|$)/i.test(response.headers.get('content-type') ?? ''))
      throw new Error('The publisher did not return the requested HTML article.');
    const declared = response.headers.get('content-length');
    if (!response.body || (declared !== null && Number(declared) > limit))
      throw new Error('The article exceeds the 1 MiB reading limit or its body is unavailable.');
    const reader = response.body.getReader();
    const decoder = new TextDecoder('utf-8');
    let html = '';
    let total = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      total += value.byteLength;
      if (total > limit) throw new Error('The article exceeds the 1 MiB reading limit.');
      html += decoder.decode(value, {stream: true});
    }
    html += decoder.decode();
    const documentPart = env.parse(html);
    const heading = documentPart.querySelector('h1');
    const headline = heading ? collapse(heading.textContent) : '';
    if (!headline) throw new Error('The article has no readable headline. Check the page and retry.');
    const maxItems = config.maxItems ?? 100;
    if (!Number.isInteger(maxItems) || maxItems < 1 || maxItems > 200)
      throw new Error('Choose between 1 and 200 article paragraphs.');
    const paragraphs = Array.from(documentPart.querySelectorAll(config.selector)).slice(0, maxItems)
      .map((node, at) => ({paragraph: at + 1, text: collapse(node.textContent)}))
      .filter((paragraph) => paragraph.text.length >= 60);
    if (!paragraphs.length) throw new Error('The article body contains no readable paragraphs. Check the page and retry.');
    const runs = (text) => text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
    const terms = [...new Set(runs(headline).filter((term) => [...term].length >= 4))];
    const score = (text) => {
      const present = new Set(runs(text));
      return terms.filter((term) => present.has(term)).length;
    };
    const [first] = paragraphs;
    const best = paragraphs.slice(1).filter((paragraph) => paragraph.text !== first.text)
      .map((paragraph) => ({...paragraph, score: score(paragraph.text)}))
      .sort((a, b) => b.score - a.score || a.paragraph - b.paragraph)[0];
    const cut = (text) => {
      if (text.length <= 320) return text;
      let kept = text.slice(0, 319);
      if (!/\s/.test(text[319])) kept = kept.replace(/\S+$/, '');
      return `${kept.trimEnd()}…`;
    };
    const excerpts = [first, ...(best ? [best] : [])].map((paragraph) => ({paragraph: paragraph.paragraph,
                                                                              text: cut(paragraph.text)}));
    return {sourcePageUrl: article.href,
            items: [{title: headline, url: article.href, sourcePageUrl: index.href, articleBrief: {version: 1, excerpts},
                     content: excerpts.map((excerpt) => excerpt.text).join('\n\n')}]};
  } catch (error) {
    if (timedOut) throw new Error('The article took too long to load. Retry when the publisher responds.');
    throw error;
  } finally {
    clearTimeout(timer);
    controller.abort();
  }
}))js";

}  // namespace tovik::browser
