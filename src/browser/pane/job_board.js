// The page bridge's collector of the openings of one employer board of the job-board vendor
// that match a role, run in its isolated world of a task's website pane; page_bridge_scripts.h
// says what it is called with.
//
// Each collector reads one kind of outside site and only what it can verify on the page the
// user configured: a changed search, an unverifiable card or a conflicting duplicate stops the
// step with a sentence instead of giving a partial or guessed list.
(async (config, env) => {
  const collapse = (value) => String(value ?? '').replace(/\s+/g, ' ').trim();
  const readable = (node) => (node && env.visible(node) ? collapse(node.innerText) : '');
  const words = (text) => String(text).toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? [];
  const boardOf = (address) => {
    let url;
    try {
      url = new URL(address);
    } catch (error) {
      url = null;
    }
    if (!url || !['https://jobs.lever.co', 'https://jobs.eu.lever.co'].includes(url.origin) || url.username ||
        url.password || !/^\/[\w-]+\/?$/.test(url.pathname))
      throw new Error('Reopen the selected Lever employer board and retry.');
    const key = new URL(url.href);
    key.hash = '';
    key.pathname = key.pathname.replace(/\/$/, '');
    key.searchParams.sort();
    return {url, path: key.pathname, key: key.href};
  };
  const board = boardOf(env.url);
  if (board.key !== boardOf(config.expectedPageUrl).key)
    throw new Error('The employer board or its filters changed. Reopen the selected board and retry.');
  const maxItems = config.maxItems ?? 200;
  if (!Number.isInteger(maxItems) || maxItems < 1 || maxItems > 200)
    throw new Error('Choose 1 to 200 matching openings per check.');
  if (typeof config.leverJobRole !== 'string') throw new Error('Review the job title for this board.');
  const terms = config.leverJobRole.split(/\s+/).filter((part) => part !== '').map((part) => words(part).join(' '));
  if (terms.includes('')) throw new Error('Use a role title containing letters or numbers.');
  const cards = await env.collectionNodes(config);
  if (!cards.length) {
    const messages = Array.from(env.document.querySelectorAll('.postings-wrapper .no-postings-message')).map(readable);
    if (!messages.some((text) => /^No job postings (?:currently open|match these filters)\b/i.test(text)))
      throw new Error('The employer board has no verified openings or empty message. Review the page and retry.');
  }
  const withoutDash = (text) => text.replace(/\s*[\u2013\u2014]$/, '');
  const items = [];
  const seen = new Map();
  for (const card of cards) {
    const link = card.querySelector('a.posting-title[href]');
    const title = link ? readable(link.querySelector('[data-qa="posting-name"]')) : '';
    const id = card.getAttribute('data-qa-posting-id') ?? '';
    let address = null;
    try {
      address = link ? new URL(link.getAttribute('href'), env.url) : null;
    } catch (error) {
      address = null;
    }
    if (!title || !link || !env.visible(link) || !/^[\da-f]{8}(?:-[\da-f]{4}){3}-[\da-f]{12}$/i.test(id) || !address ||
        address.username || address.password || address.origin !== board.url.origin ||
        address.pathname.replace(/\/$/, '') !== `${board.path}/${id}`)
      throw new Error('An opening is missing a verified job title or employer posting link. Review the board and retry.');
    const titleWords = ` ${words(title).join(' ')} `;
    if (!terms.every((term) => titleWords.includes(` ${term} `))) continue;
    const location = withoutDash(readable(link.querySelector('.posting-category.location')));
    const workplace = withoutDash(readable(link.querySelector('.workplaceTypes')));
    const commitment = withoutDash(readable(link.querySelector('.posting-category.commitment')));
    const url = `${board.url.origin}${board.path}/${id}`;
    const content = [title, location, workplace, commitment].filter(Boolean).join(' · ');
    if (seen.has(url)) {
      if (seen.get(url) !== content)
        throw new Error('The board shows conflicting details for the same opening. Review the job posting and retry.');
      continue;
    }
    seen.set(url, content);
    items.push({title, url, content, leverCard: {location, workplace, commitment, requestedRole: config.leverJobRole},
                sourcePageUrl: env.url});
  }
  if (items.length > maxItems)
    throw new Error('More openings match than the configured limit. Narrow the role or the employer board filters and retry.');
  return {items, sourcePageUrl: env.url, jobCoverage: {cardsChecked: cards.length, matchingOpenings: items.length}};
})
