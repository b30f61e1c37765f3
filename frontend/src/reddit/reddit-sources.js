// Reddit addresses the research starter accepts: a post search (site-wide or in one
// community) and a post, each read into a stable form.

export const redditOrigins = ['https://www.reddit.com', 'https://old.reddit.com', 'https://reddit.com'];

const communityName = /^[A-Za-z0-9_]{1,21}$/;
const searchPath = /^\/(?:r\/([A-Za-z0-9_]{1,21})\/)?search\/?$/;
const postPath = /^\/r\/([A-Za-z0-9_]{1,21})\/comments\/([A-Za-z0-9]+)(?:\/[^/]+)?\/?$/;
const trackingKey = (key) => /^utm_/i.test(key) || ['fbclid', 'gclid', 'dclid', 'msclkid'].includes(key.toLowerCase());

function redditUrl(address) {
  let url;
  try {
    url = new URL(String(address ?? ''));
  } catch {
    return null;
  }
  if (!redditOrigins.includes(url.origin) || url.username || url.password) return null;
  return url;
}

export const redditSources = {
  // A post search: answers { url, key, community } or null when it is not one.
  search(address) {
    const url = redditUrl(address);
    const path = url ? searchPath.exec(url.pathname) : null;
    if (!path) return null;
    const community = path[1] ?? null;
    const kept = new URLSearchParams();
    const seen = new Set();
    for (const [key, value] of url.searchParams) {
      if (trackingKey(key)) continue;
      if (!['q', 'sort', 'type', 'restrict_sr'].includes(key) || seen.has(key)) return null;
      seen.add(key);
      kept.set(key, value);
    }
    if (!kept.get('q')) return null;
    if (kept.has('sort') && kept.get('sort') !== 'new') return null;
    if (kept.has('type') && kept.get('type') !== 'posts') return null;
    kept.set('sort', 'new');
    kept.set('type', 'posts');
    if (community) {
      if (!['1', 'true', 'on'].includes(kept.get('restrict_sr') ?? '')) return null;
      kept.set('restrict_sr', '1');
    } else if (kept.has('restrict_sr')) {
      return null;
    }
    kept.sort();
    const query = kept.toString();
    const cleanPath = url.pathname.replace(/\/$/, '');
    return { url: `${url.origin}${url.pathname}?${query}`, key: `${cleanPath.toLowerCase()}?${query}`, community };
  },
  // A post: answers { id, community } or null; with `community` it must be in that one.
  post(address, community = null) {
    const url = redditUrl(address);
    const path = url ? postPath.exec(url.pathname) : null;
    if (!path) return null;
    if (community && path[1].toLowerCase() !== String(community).toLowerCase()) return null;
    return { id: path[2].toLowerCase(), community: path[1] };
  },
};

export function isCommunityName(name) {
  return communityName.test(name);
}
