// A recognised service's own search page, as a person may paste it for a job or buyer
// search: the secure scheme, the service's host, no credentials or port, and the root or
// the service's search path. The person's own query parameters stay; the search the
// creator builds sets its parameters over them.

import { stepSettings } from '../step-forms.js';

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

// One new plan step of a search the creator builds.
export function searchStep(stepType, label, config) {
  return { id: null, stepType, label, configJson: JSON.stringify(config), isEnabled: true };
}

// The steps that read one source of a search: open its page, wait for it, check sign-in
// where the service needs it, and gather the links of its listings. `prefix` names the
// source when the search has several.
export function sourceReadSteps(source, target, { prefix, signIn, readLabel = 'gather matching information' }) {
  const steps = [
    searchStep('open_page', `Open ${source.label || 'the selected website'}`, { [stepSettings.open_page_url.key]: target.url, [stepSettings.open_page_source.key]: source.label }),
    searchStep('wait', `${prefix}wait for the page`, { [stepSettings.wait_milliseconds.key]: 2500, [stepSettings.on_failure.key]: 'retry', [stepSettings.wait_max_retries.key]: 2 }),
  ];
  if (signIn) {
    steps.push(
      searchStep('check_session', `Check whether ${source.label || 'the website'} needs sign-in`, {
        [stepSettings.check_session_origins.key]: new URL(target.url).origin,
        [stepSettings.check_session_signed_out_selector.key]: 'a[href*="login"], a[href*="signin"], button[name="login"], [data-testid="login-button"]',
        [stepSettings.check_session_message.key]: `${source.label} needs you to sign in. Sign in in the task browser, return to the source page, then check sign-in again.`,
      }),
    );
  }
  const extract = { [stepSettings.target_selector.key]: target.selector, [stepSettings.extract_max_items.key]: 25, [stepSettings.canonicalize.key]: true, [stepSettings.capture_context.key]: true };
  if (target.collection) Object.assign(extract, target.collection);
  else {
    extract[stepSettings.expected_page_url.key] = target.url;
    extract[stepSettings.same_origin_listings.key] = true;
  }
  steps.push(searchStep('extract_links', `${prefix}${readLabel}`, extract));
  return steps;
}
