// Address rules of the discussion site.
// A module text: the bridge inserts what follows its first exported declaration's keyword,
// a plain declaration, and node's tests read it the same way.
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
