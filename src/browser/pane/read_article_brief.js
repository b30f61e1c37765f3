// The page bridge's reader of one article linked from the publisher's index page, run in its
// isolated world of a task's website pane; page_bridge_scripts.h says what it is called with.
//
// The article is fetched from the same origin without credentials, bounded in time and size,
// parsed inertly, and cut to two excerpts.
(async (config, env) => {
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
})
