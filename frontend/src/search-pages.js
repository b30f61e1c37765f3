// A recognised service's own search page, as a person may paste it for a job or buyer
// search: the secure scheme, the service's host, no credentials or port, and the root or
// the service's search path. The person's own query parameters stay; the search the
// creator builds sets its parameters over them.

const searchPageError = 'Choose the main service or its listing search page.';

// The search address of `service` (`domain`, `searchPath`) from the address `address`,
// with the address's own query parameters; throws the search page sentence otherwise.
export function serviceSearchPage(service, address) {
  let url;
  try {
    url = new URL(address);
  } catch {
    throw new Error(searchPageError);
  }
  const onService = url.hostname === service.domain || url.hostname === `www.${service.domain}`;
  const path = url.pathname.replace(/\/+$/, '');
  if (url.protocol !== 'https:' || !onService || url.username || url.password || url.port !== '' ||
      (path !== '' && path !== service.searchPath.replace(/\/+$/, ''))) {
    throw new Error(searchPageError);
  }
  const search = new URL(`https://www.${service.domain}${service.searchPath}`);
  for (const [name, value] of url.searchParams) search.searchParams.append(name, value);
  return search;
}
