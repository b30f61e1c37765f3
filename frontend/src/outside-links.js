// Outside links that the workspace page opens itself: a run reading list's links and the
// update detail's "Open the original" carry `data-outside-link`. A click on one is not
// followed inside the page: the address must be a usable web address, and the system's
// handler opens it through `open_external`. The shell's link opener, which would also take
// such a click, leaves alone a click whose navigation the page has already stopped, so each
// click opens the address once.

import { errorText } from './bridge.js';
import { showNotice } from './notice.js';
import { safeWebUrl } from './text.js';

export const noUsableAddressText = 'This finding has no usable web address.';
export const notOpenedText = 'The source could not be opened.';

function failureLine(link) {
  return link.closest('dialog')?.querySelector('[data-update-error]') ?? null;
}

// A failure is shown on the alert line of the update sheet the link sits in, since a
// modal sheet covers the page's notice; elsewhere as the page's notice.
function showFailure(link, text) {
  const line = failureLine(link);
  if (!line) {
    showNotice(text, 'error');
    return;
  }
  line.textContent = text;
  line.hidden = false;
}

// A new click is a new try: the failure of the last one no longer stands beside the link.
function clearFailure(link) {
  const line = failureLine(link);
  if (!line) return;
  line.textContent = '';
  line.hidden = true;
}

// Opens the address of `link` outside the program; `call` is the bridge's command function.
export async function openOutsideLink(call, link) {
  clearFailure(link);
  const url = safeWebUrl(link.getAttribute('href'));
  if (!url) {
    showFailure(link, noUsableAddressText);
    return;
  }
  try {
    await call('open_external', { url });
  } catch (failure) {
    showFailure(link, errorText(failure) || notOpenedText);
  }
}

// For the page's one click listener: takes a click on an outside link and answers true.
export function followOutsideLink(call, event) {
  const link = event.target instanceof Element ? event.target.closest('a[data-outside-link]') : null;
  if (!link) return false;
  event.preventDefault();
  openOutsideLink(call, link);
  return true;
}
