// The page bridge's pieces that decide from what they are given (src/browser/pane/*.js): the
// discussion site's address rules, target resolution, the session check, the wait for
// collection results, the article reader and the generic collector's checks of its settings.
// Each file is run as the program embeds it, given plain objects that stand in for the page;
// the GTK pane tests run them against real pages.

import test from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';

const read = (name) => readFileSync(new URL(`../../src/browser/pane/${name}.js`, import.meta.url), 'utf8');

// The value of the script's one expression, with `names` in its scope beside node's own.
const evaluate = (text, names = {}) =>
  new Function(...Object.keys(names), `return (\n${text}\n);`)(...Object.values(names));

// The discussion site's rules, as the bridge declares them: what follows the first export.
const discussionSourcesText = (() => {
  const text = read('discussion_sources');
  return text.slice(text.indexOf('export ') + 'export '.length);
})();
const redditSources = new Function(`${discussionSourcesText}\nreturn redditSources;`)();

// Settles `promise` into its value or its error's message.
const outcome = async (promise) => {
  try {
    return {value: await promise};
  } catch (error) {
    return {error: error.message};
  }
};

// A clock that moves only when the script waits.
const clock = () => {
  let at = 0;
  return {now: () => at, wait: async (ms) => { at += ms; }};
};

test('searches of the discussion site are told by their address, and anything else is not one', () => {
  const cases = [
    ['https://www.reddit.com/search/?q=lamps&sort=new', {community: '', query: 'lamps', key: '/search?q=lamps&sort=new&type=posts'}],
    ['https://old.reddit.com/r/Lamps/search?sort=new&q=desk+lamp&restrict_sr=on&utm_source=mail',
     {community: 'Lamps', query: 'desk lamp', key: '/r/lamps/search?q=desk+lamp&restrict_sr=1&sort=new&type=posts'}],
    ['https://reddit.com/search?q=lamps&sort=new&type=posts&fbclid=1', {community: '', query: 'lamps', key: '/search?q=lamps&sort=new&type=posts'}],
    ['https://www.reddit.com/search/?q=lamps&sort=top', null],
    ['https://www.reddit.com/search/?q=lamps&q=chairs&sort=new', null],
    ['https://www.reddit.com/search/?q=lamps&sort=new&type=comments', null],
    ['https://www.reddit.com/search/?sort=new', null],
    ['https://www.reddit.com/r/Lamps/search?q=lamps&sort=new', null],
    ['https://user:secret@www.reddit.com/search/?q=lamps&sort=new', null],
    ['https://reddit.example.com/search/?q=lamps&sort=new', null],
    ['not an address', null],
  ];
  for (const [address, expected] of cases)
    assert.deepEqual(redditSources.search(address), expected, address);
});

test('posts of the discussion site are told by their address, within their community when one is named', () => {
  const cases = [
    [['https://www.reddit.com/r/Lamps/comments/AbC12/a_good_lamp/'], {id: 'abc12', community: 'Lamps'}],
    [['https://old.reddit.com/r/Lamps/comments/abc12', 'lamps'], {id: 'abc12', community: 'Lamps'}],
    [['https://www.reddit.com/r/Lamps/comments/abc12/', 'Chairs'], null],
    [['https://www.reddit.com/r/Lamps/abc12/'], null],
    [['http://www.reddit.com/r/Lamps/comments/abc12/'], null],
  ];
  for (const [args, expected] of cases)
    assert.deepEqual(redditSources.post(...args), expected, args[0]);
});

// A page of a few elements: each answers the selectors `#id`, `[name="value"]`, its tag name
// and `*`; a selector named "bad[" is one the page cannot read.
const makePage = (elements) => {
  const nodes = elements.map((element) => ({
    tagName: element.tag.toUpperCase(),
    id: element.attributes?.id ?? '',
    isConnected: true,
    innerText: element.text ?? '',
    textContent: element.text ?? '',
    disabled: element.disabled === true,
    style: {display: element.hidden ? 'none' : 'block', visibility: 'visible', pointerEvents: 'auto', opacity: '1'},
    getAttribute(name) { return element.attributes?.[name] ?? null; },
    getBoundingClientRect() { return {left: 0, top: 0, width: 80, height: 20}; },
    closest() { return null; },
  }));
  const matches = (node, selector) => {
    if (selector === '*') return true;
    if (selector.startsWith('#')) return node.getAttribute('id') === selector.slice(1);
    const attribute = /^\[([\w-]+)="(.*)"\]$/.exec(selector);
    if (attribute) return node.getAttribute(attribute[1]) === attribute[2];
    return node.tagName.toLowerCase() === selector;
  };
  const document = {
    querySelectorAll(selector) {
      if (selector === 'bad[') throw new Error('not a selector');
      return nodes.filter((node) => matches(node, selector));
    },
  };
  const targets = evaluate(read('browser_targets'))({
    document, location: {origin: 'https://shop.example.com'}, getComputedStyle: (node) => node.style,
    escape: (value) => value, HTMLInputElement: class {}, HTMLTextAreaElement: class {}, InputEvent: class {},
    Event: class {},
  });
  return {nodes, targets};
};

test('a step acts on exactly one visible element that is still the one recorded, or says what to do', () => {
  const send = {tag: 'button', text: 'Send', attributes: {id: 'send'}};
  const cases = [
    {name: 'found by its selector', elements: [send], config: {selector: '#send'},
     evidence: {strategy: 'selector', matchedCount: 1}},
    {name: 'a hidden twin is no match', elements: [{...send, hidden: true}, send], config: {selector: 'button'},
     evidence: {strategy: 'selector', matchedCount: 1}},
    {name: 'found by its recorded id once the selector finds nothing', elements: [send],
     config: {selector: '#gone', locators: {selector: '#gone', id: 'send', tagName: 'button', name: 'Send'}},
     evidence: {strategy: 'recorded_attribute', matchedCount: 1}},
    {name: 'found by its role and name alone', elements: [{tag: 'button', text: 'Send'}],
     config: {locators: {tagName: 'button', name: 'Send'}}, evidence: {strategy: 'exact_name', matchedCount: 1}},
    {name: 'an edited selector does not fall back to what was picked', elements: [send],
     config: {selector: '#other', locators: {selector: '#send', id: 'send'}},
     error: 'Could not find the selected element. Review the page and choose the target again.'},
    {name: 'a selector the page cannot read', elements: [send], config: {selector: 'bad['},
     error: 'The selected target has an invalid selector. Choose the target again.'},
    {name: 'two visible matches', elements: [send, {tag: 'button', text: 'Send too'}], config: {selector: 'button'},
     error: 'The target matches 2 visible elements. Choose one specific element before retrying.'},
    {name: 'an element whose text changed', elements: [{...send, text: 'Delete'}],
     config: {selector: '#send', locators: {selector: '#send', tagName: 'button', name: 'Send'}},
     error: 'The selected element has changed since it was recorded. Review it and choose the target again.'},
    {name: 'a disabled element', elements: [{...send, disabled: true}], config: {selector: '#send'},
     error: 'The selected element is disabled or inactive. Wait for it to become available before retrying.'},
    {name: 'a target picked on another website', elements: [send],
     config: {selector: '#send', locators: {pageOrigin: 'https://other.example.com'}},
     error: 'This target was selected on a different website. Review this page and choose the target again.'},
  ];
  for (const c of cases) {
    const {nodes, targets} = makePage(c.elements);
    let got;
    try {
      const {node, evidence} = targets.resolveAction(c.config);
      got = {evidence, index: nodes.indexOf(node)};
    } catch (error) {
      got = {error: error.message};
    }
    const expected = c.error ? {error: c.error} : {evidence: c.evidence, index: nodes.findLastIndex((n) => n.style.display !== 'none')};
    assert.deepEqual(got, expected, c.name);
  }
});

test('a session check signs in, finds no sign-out prompt, or says what to review', async () => {
  const check = evaluate(read('check_session'));
  // A page of `origin` that shows the elements named in `shown` once it is ready at `readyAt`.
  const page = ({origin = 'https://shop.example.com', shown = [], readyAt = 0} = {}) => {
    const time = clock();
    return {...time, origin: () => origin, ready: () => time.now() >= readyAt,
            query: (selector) => (selector === 'bad[' ? (() => { throw new Error('no'); })() : shown.includes(selector) ? [selector] : []),
            visible: () => true};
  };
  const cases = [
    {name: 'the signed-in element shows', config: {signedOutSelector: '#login', signedInSelector: '#account', sessionOrigins: 'https://shop.example.com'},
     env: page({shown: ['#account']}), expected: {value: {signedIn: true, sessionCheck: 'signed_in_element_visible'}}},
    {name: 'no sign-out prompt on a page ready for half a second', config: {signedOutSelector: '#login'},
     env: page({readyAt: 300}), expected: {value: {signedIn: null, sessionCheck: 'no_sign_out_prompt'}}},
    {name: 'the sign-in prompt shows', config: {signedOutSelector: '#login', message: 'Sign in to the shop first.'},
     env: page({shown: ['#login']}), expected: {error: 'Sign in to the shop first.'}},
    {name: 'no signed-out selector', config: {}, env: page(), expected: {error: 'Add a signed-out selector to this session check.'}},
    {name: 'a website that is not an origin', config: {signedOutSelector: '#login', sessionOrigins: 'https://shop.example.com/account'},
     env: page(), expected: {error: 'Enter each session website as an origin, such as https://www.example.com, not "https://shop.example.com/account".'}},
    {name: 'a signed-in element without its website', config: {signedOutSelector: '#login', signedInSelector: '#account'},
     env: page(), expected: {error: 'Add the expected website to confirm a signed-in account.'}},
    {name: 'another website', config: {signedOutSelector: '#login', sessionOrigins: 'https://shop.example.com'},
     env: page({origin: 'https://other.example.com'}),
     expected: {error: 'Return to the expected website in the task browser, then check sign-in again.'}},
    {name: 'a selector the page cannot read', config: {signedOutSelector: 'bad['}, env: page(),
     expected: {error: 'A session check selector is invalid. Review the step and retry.'}},
    {name: 'a signed-in element that never shows', config: {signedOutSelector: '#login', signedInSelector: '#account', sessionOrigins: 'https://shop.example.com'},
     env: page(), expected: {error: 'Tovik could not confirm the session. Check the account page and retry, or review the step settings.'}},
  ];
  for (const c of cases)
    assert.deepEqual(await outcome(check(c.config, c.env)), c.expected, c.name);
});

test('the wait for collection results answers results, a confirmed empty page, or why it could not', async () => {
  // Filled as the program fills it, with a wait setting of this test's own.
  const text = read('collection_readiness').replaceAll('$TIMEOUT_KEY', 'waitMs').replaceAll('$TIMEOUT_DEFAULT', '1000')
    .replaceAll('$TIMEOUT_MIN', '0').replaceAll('$TIMEOUT_MAX', '2000');
  const readiness = evaluate(text);
  // A page that shows the elements named in `shown`, and results from `resultsAt` on.
  const page = ({shown = [], resultsAt = Infinity} = {}) => {
    const time = clock();
    return {...time, query: (selector) => (selector === 'bad[' ? (() => { throw new Error('no'); })() : shown.includes(selector) ? [selector] : []),
            visible: () => true, resolveAll: () => (time.now() >= resultsAt ? ['result'] : [])};
  };
  const never = 'Collection could not be verified: no visible results or confirmed empty-results message. ' +
    'The page may still be loading, require sign-in, or need a repaired target. Review the page, then retry.';
  const cases = [
    {name: 'results that come a moment later', config: {selector: '.result'}, env: page({resultsAt: 450}), expected: {value: ['result']}},
    {name: 'an empty state on a ready page, seen long enough', config: {selector: '.result', readySelector: '#list', emptyStateSelector: '#none'},
     env: page({shown: ['#list', '#none']}), expected: {value: []}},
    {name: 'an empty state on a page not ready', config: {selector: '.result', readySelector: '#list', emptyStateSelector: '#none'},
     env: page({shown: ['#none']}), expected: {error: never}},
    {name: 'nothing within the wait', config: {selector: '.result', waitMs: 500}, env: page({resultsAt: 800}), expected: {error: never}},
    {name: 'a wait past its bounds', config: {selector: '.result', waitMs: 2001}, env: page(),
     expected: {error: 'Collection wait must be between 0 and 2000 milliseconds.'}},
    {name: 'an empty state without a ready element', config: {selector: '.result', emptyStateSelector: '#none'}, env: page(),
     expected: {error: 'Choose a page-ready element before accepting an empty-results message.'}},
    {name: 'a selector the page cannot read', config: {selector: 'bad['}, env: page(),
     expected: {error: 'A collection selector is invalid. Review the collection settings before retrying.'}},
  ];
  for (const c of cases)
    assert.deepEqual(await outcome(readiness(c.config, c.env)), c.expected, c.name);
});

test('an article is read from its publisher only, bounded, and told by its first and its closest paragraph', async () => {
  const readArticle = evaluate(read('read_article_brief'));
  const index = 'https://news.example.com/topics/lamps';
  const address = 'https://news.example.com/articles/lamp-light';
  const long = (words) => words.join(' ');
  const paragraphs = [
    long(['Opening words about the evening, long enough to be read as a paragraph of the article body.']),
    long(['A paragraph about chairs and tables that says nothing of the headline but is long enough too.']),
    long(['The lamp light paragraph names the headline twice: lamp light, and it keeps going past sixty characters.']),
  ];
  // A parsed article of a headline and the paragraphs, as the page's inert parser gives it.
  const parse = (headline) => () => ({
    querySelector: (selector) => (selector === 'h1' && headline ? {textContent: headline} : null),
    querySelectorAll: () => paragraphs.map((text) => ({textContent: text})),
  });
  const answer = ({url = address, type = 'text/html; charset=utf-8', length = null, body = '<html></html>'} = {}) =>
    async () => ({ok: true, url, headers: new Map([['content-type', type], ['content-length', length]]),
                  body: new Blob([body]).stream()});
  const config = (expectedUrl = address) => ({selector: 'p', articleBrief: {indexUrl: index, expectedUrl}});
  const run = (settings, env) => outcome(readArticle(settings, {url: index, fetch: answer(), parse: parse('Lamp light'), ...env}));

  const read_ = await run(config());
  assert.deepEqual(read_.value.items[0].articleBrief.excerpts.map((excerpt) => excerpt.paragraph), [1, 3]);
  assert.equal(read_.value.items[0].title, 'Lamp light');
  assert.equal(read_.value.sourcePageUrl, address);

  const refused = 'This article must belong to the publisher page that supplied its link. Review the source and retry.';
  const cases = [
    {name: 'another website', settings: config('https://other.example.com/articles/lamp-light'), expected: refused},
    {name: 'a plain http link', settings: config('http://news.example.com/articles/lamp-light'), expected: refused},
    {name: 'the index itself', settings: config(index), expected: refused},
    {name: 'an answer from elsewhere', env: {fetch: answer({url: 'https://news.example.com/other'})},
     expected: 'The publisher did not return the requested HTML article.'},
    {name: 'an answer that is not a page', env: {fetch: answer({type: 'application/pdf'})},
     expected: 'The publisher did not return the requested HTML article.'},
    {name: 'an answer declared too large', env: {fetch: answer({length: String(1048577)})},
     expected: 'The article exceeds the 1 MiB reading limit or its body is unavailable.'},
    {name: 'an answer larger than it said', env: {fetch: answer({body: 'x'.repeat(1048577)})},
     expected: 'The article exceeds the 1 MiB reading limit.'},
    {name: 'no headline', env: {parse: parse('')}, expected: 'The article has no readable headline. Check the page and retry.'},
  ];
  for (const c of cases)
    assert.deepEqual(await run(c.settings ?? config(), c.env), {error: c.expected}, c.name);
});

test('the generic collector refuses settings it cannot follow before it reads the page', async () => {
  const collect = evaluate(read('collect_page_items'), {redditSources});
  const env = {url: 'https://shop.example.com/list', validateSelector: (selector) => {
    if (selector === 'bad[') throw new Error('no');
  }};
  const cases = [
    [{maxItems: 0}, 'Choose a whole number between 1 and 200 items per check.'],
    [{maxItems: 2.5}, 'Choose a whole number between 1 and 200 items per check.'],
    [{expectedPageUrl: 'https://shop.example.com/other'}, 'The browser is on a different source page. Reopen the configured page and retry.'],
    [{urlPathPattern: '('}, 'A saved collection rule is invalid. Review the link filters, title cleanup, and context selector.'],
    [{captureContext: true, contextSelector: 'bad['}, 'A saved collection rule is invalid. Review the link filters, title cleanup, and context selector.'],
  ];
  for (const [config, sentence] of cases)
    assert.deepEqual(await outcome(collect('extract_links', config, env)), {error: sentence}, JSON.stringify(config));
});

test('an element is named as a person reads it, a long name cut after a whole word', () => {
  const personText = evaluate(read('person_text'));
  const words = Array.from({length: 400}, (_, n) => `word${n}`).join(' ');
  const cut = personText(words);
  assert.ok(cut.endsWith('…'), cut);
  assert.ok(Array.from(cut).length <= 120, cut);
  assert.match(cut, /word\d+…$/);
  assert.ok(words.startsWith(cut.slice(0, -1) + ' '), 'the cut falls between two words');
  const cases = [
    ['Press\n  send\u202e', 'Press send'],
    ['', ''],
    [null, ''],
    ['x'.repeat(120), 'x'.repeat(120)],
    ['x'.repeat(2000), `${'x'.repeat(119)}…`],
    ['\u{1F600}'.repeat(130), `${'\u{1F600}'.repeat(119)}…`],
  ];
  for (const [given, named] of cases) assert.equal(personText(given), named);
});
