// The pages a test has finished with, kept open for the next test of the same browser
// instead of closed. Opening a page in a window of its own costs the shared browser about
// a third of a second of processor time (the window, a new page process, its start and its
// first fetch of every module), a new document in a kept page about a tenth; with some five
// hundred pages opened in a run, that is a good part of what the page tests cost the cores
// every other test shares.
//
// A page lent to a test is closed, as that test sees it, by leaving its document: the
// test's listeners and scripts for new documents are removed, a dialog still open is
// answered, the page goes to about:blank with its history cleared (and cleared again after the
// next test's first load, so that it holds that document alone, as a new page's does), and its
// viewport and wait limit are set back to a new page's; `isClosed()` is then true for the rest
// of the test.
// The page's own handlers see it go as they see a closed window go (pagehide, and the calls
// sent on the way out). Once the test has ended, its pages are kept for the next test. A
// page whose test changed what cannot be set back here (its emulation, its headers,
// interception left on, a key held down), one that reports its requests and still has one
// unanswered two seconds after it was left, or one that does not come back within as long
// as any wait of a page test, is closed for real, as is every page not lent to a test.

// Per page: what its current test added, and whether it can still be kept.
const changes = new WeakMap();
// Per browser (or browser context): its kept pages, ready to be lent.
const keptPages = new WeakMap();

const mostKeptPerBrowser = 4;
const leaveLimitMs = 90_000;
const quietLimitMs = 2_000;
const defaultWaitMs = 30_000;

// What a page keeps across its documents and is set back each time it is left.
const setBack = new Set(['setViewport', 'setDefaultTimeout']);

// Follows what the tests do to `page` from now on, so that it can be left clean; `viewport`
// is the one it was opened with, and `watchesRequests` says whether it reports its requests.
export function followChanges(page, viewport, { watchesRequests = false } = {}) {
  const made = {
    viewport,
    watchesRequests,
    listeners: [],
    scripts: [],
    intercepting: false,
    lasting: false,
    lent: false,
    left: false,
    blankEntry: false,
    leaving: false,
    lastDialog: null,
    reallyClose: page.close.bind(page),
    reallyClosed: page.isClosed.bind(page),
  };
  changes.set(page, made);

  const on = page.on.bind(page);
  // The last dialog the page asked, which may still be open when the page is left; one the
  // page asks as it is left is answered at once, so that it can go.
  on('dialog', (dialog) => {
    made.lastDialog = dialog;
    if (made.leaving) dialog.accept().catch(() => {});
  });
  page.on = (event, listener) => {
    on(event, listener);
    made.listeners.push([event, listener]);
    return page;
  };
  const addScript = page.evaluateOnNewDocument.bind(page);
  page.evaluateOnNewDocument = async (...script) => {
    const added = await addScript(...script);
    made.scripts.push(added.identifier);
    return added;
  };
  const intercept = page.setRequestInterception.bind(page);
  page.setRequestInterception = async (value) => {
    await intercept(value);
    made.intercepting = value;
  };
  // Every other setting a page keeps across documents makes it a page of that test alone.
  for (let proto = Object.getPrototypeOf(page); proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
    for (const name of Object.getOwnPropertyNames(proto)) {
      const lasting = /^(set|emulate)[A-Z]/.test(name) || ['emulate', 'exposeFunction', 'authenticate'].includes(name);
      if (!lasting || setBack.has(name) || Object.hasOwn(page, name) || typeof proto[name] !== 'function') continue;
      const change = proto[name];
      page[name] = (...args) => {
        made.lasting = true;
        return change.apply(page, args);
      };
    }
  }
  page.isClosed = () => made.left || made.reallyClosed();
  // A new page's first document takes the place of the blank one it opened with; a kept page's
  // history is cleared after its first load likewise, so that it too holds that document only.
  const goto = page.goto.bind(page);
  page.goto = async (...where) => {
    const loaded = await goto(...where);
    if (made.blankEntry) {
      made.blankEntry = false;
      await clearHistory(page);
    }
    return loaded;
  };
  page.close = async (options) => {
    if (!made.lent) return made.reallyClose(options);
    if (!made.left) await leave(page, made);
  };
}

// Leaves `page` with its current document as its whole history.
async function clearHistory(page) {
  const session = await page.createCDPSession();
  await session.send('Page.resetNavigationHistory');
  await session.detach();
}

// Whether `page` can be left and lent again.
function canBeKept(page, made) {
  return !made.lasting && !made.intercepting && (page.keyboard._modifiers ?? 0) === 0;
}

// Leaves the document of `page` as described at the top, or closes the page for real.
async function leave(page, made) {
  made.left = true;
  if (!canBeKept(page, made)) {
    await made.reallyClose().catch(() => {});
    return;
  }
  for (const [event, listener] of made.listeners.splice(0)) page.off(event, listener);
  const scripts = made.scripts.splice(0);
  made.leaving = true;
  // A dialog the test left open is answered (one it answered refuses a second answer).
  await made.lastDialog?.accept().catch(() => {});
  made.lastDialog = null;
  let timer;
  const limit = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error('the page did not come back')), leaveLimitMs);
  });
  try {
    await Promise.race([
      limit,
      (async () => {
        await Promise.all(scripts.map((identifier) => page.removeScriptToEvaluateOnNewDocument(identifier)));
        await page.evaluate(() => sessionStorage.clear()).catch(() => {});
        await page.goto('about:blank');
        // A page that reports its requests counts one its last document left unanswered (a
        // call sent as it went) as under way until it is answered, and a wait for a quiet
        // network in its next test would wait for it: such a page is kept only once all its
        // requests have been answered.
        if (made.watchesRequests) await page.waitForNetworkIdle({ idleTime: 0, timeout: quietLimitMs });
        await clearHistory(page);
        made.blankEntry = true;
        await page.setViewport(made.viewport);
        page.setDefaultTimeout(defaultWaitMs);
      })(),
    ]);
  } catch {
    await made.reallyClose().catch(() => {});
  } finally {
    clearTimeout(timer);
    made.leaving = false;
  }
}

// A kept page of `browser`, brought to the front as a newly opened window is, or null.
export async function takeKeptPage(browser) {
  const kept = keptPages.get(browser) ?? [];
  while (kept.length > 0) {
    const page = kept.pop();
    const made = changes.get(page);
    if (made.reallyClosed()) continue;
    made.left = false;
    try {
      await page.bringToFront();
      return page;
    } catch {
      await made.reallyClose().catch(() => {});
    }
  }
  return null;
}

// Marks `page` as lent to the running test: its close leaves its document (see the top).
export function lendToTest(page) {
  changes.get(page).lent = true;
}

// Ends the loan of `page` at the end of its test: leaves its document if the test did not,
// and keeps it for the next test of `browser` if it can be lent again.
export async function putAway(browser, page) {
  const made = changes.get(page);
  if (!made.left) await leave(page, made);
  made.lent = false;
  const kept = keptPages.get(browser) ?? [];
  keptPages.set(browser, kept);
  if (made.reallyClosed()) return;
  if (kept.length >= mostKeptPerBrowser) {
    await made.reallyClose().catch(() => {});
    return;
  }
  kept.push(page);
}
