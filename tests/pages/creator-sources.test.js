// The task creator's sources and refusals against the real dispatcher: lists of places
// with and without addresses, numbers and names typed as sources, the checks each
// question makes before anything is saved, a marketing task finished again after its setup
// failed, a task of an idea with planned parts as its page shows it, and a starter whose
// search the person changed.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { answered, holdStoreElsewhere, openWorkspace, pageFixture, picture, runInPage, text, waitForBoot } from './harness.js';
import { answerInterview, openCreator as openCreatorOf, openCreatorAgain, savedId, typeSources, waitForQuestionChange } from './creator-pages.js';

let fixture;
// No name resolves for the host's website reads, so that a marketing source is never read
// from the real network.
before(async () => {
  fixture = await pageFixture({ publicWebsites: [] });
});
after(async () => fixture.close());

const openCreator = () => openCreatorOf(fixture);

const chips = (page) => page.$$eval('.chip-list li span', (all) => all.map((s) => s.textContent));

// Answers the interview of `idea` up to its review, the chain finished at once (see
// answerInterview).
async function walkInterview(page, options) {
  const asked = await answerInterview(page, { answer: 'Permits', ...options });
  if (await page.$('#creator-chain-title')) {
    await page.click('[data-creator-finish-chain]');
    await page.waitForSelector('#creator-review-title');
  }
  return asked;
}

const openedPages = (stored) =>
  stored.steps.filter((s) => s.stepType === 'open_page').map((s) => [s.label, JSON.parse(s.configJson).url]);

describe('the sources of a task', () => {
  // Each list of sources, the place the creator asks an address for (in order) with the
  // address given, and the pages the saved task opens.
  const rows = [
    {
      name: 'a name only',
      idea: 'research',
      sources: ['Neighborhood forum'],
      asks: [['Neighborhood forum', 'forum.example.org']],
      chips: ['Neighborhood forum'],
      opens: [['Open Neighborhood forum', 'https://forum.example.org/']],
    },
    {
      name: 'a name and an address',
      idea: 'research',
      sources: ['Neighborhood forum', 'https://city.example.gov/permits/new'],
      asks: [['Neighborhood forum', 'forum.example.org/permits']],
      chips: ['Neighborhood forum', 'city.example.gov'],
      opens: [
        ['Open Neighborhood forum', 'https://forum.example.org/permits'],
        ['Open city.example.gov', 'https://city.example.gov/permits/new'],
      ],
    },
    {
      name: 'two addresses',
      idea: 'research',
      sources: ['example.org/news', 'city.example.gov/permits'],
      asks: [],
      chips: ['example.org', 'city.example.gov'],
      opens: [
        ['Open example.org', 'https://example.org/news'],
        ['Open city.example.gov', 'https://city.example.gov/permits'],
      ],
    },
    {
      // A number is a name unless it is a whole dotted address; a label is what was typed.
      name: 'a number, a whole address and a name in another script',
      idea: 'research',
      sources: ['1.2', '192.0.2.10', 'bücher.de'],
      asks: [['1.2', 'releases.example.org']],
      chips: ['1.2', '192.0.2.10', 'bücher.de'],
      opens: [
        ['Open 1.2', 'https://releases.example.org/'],
        ['Open 192.0.2.10', 'https://192.0.2.10/'],
        ['Open bücher.de', 'https://xn--bcher-kva.de/'],
      ],
    },
    {
      // An address typed in its Punycode form is named in Unicode, as one typed so is.
      name: 'an address in Punycode',
      idea: 'research',
      sources: ['https://www.xn--bcher-kva.de/b%C3%BCcher'],
      asks: [],
      chips: ['bücher.de'],
      opens: [['Open bücher.de', 'https://www.xn--bcher-kva.de/b%C3%BCcher']],
    },
    {
      name: 'a contact page beside a service',
      idea: 'inquiries',
      sources: ['cafe.example/contact', 'Instagram'],
      asks: [],
      chips: ['cafe.example', 'Instagram'],
      opens: [
        ['Open cafe.example', 'https://cafe.example/contact'],
        ['Open Instagram', 'https://www.instagram.com/'],
      ],
    },
  ];

  test('every listed source is opened: a place without an address is asked for one on the sources question', async () => {
    // One page for the table: each row begins a new creator on it.
    const { page, problems } = await openCreator();
    for (const [index, row] of rows.entries()) {
      if (index > 0) await openCreatorAgain(page);
      const callsBefore = await page.evaluate(() => window.__tovikTest.calls.length);
      const asked = await walkInterview(page, {
        idea: row.idea,
        sources: row.sources,
        addresses: Object.fromEntries(row.asks),
        prefer: ['always', 'finish'],
      });
      assert.deepEqual(
        asked,
        row.asks.map(([place]) => [place, `Add the website address for “${place}”, such as example.org, so Tovik knows which page to open.`]),
        row.name,
      );
      // The review lists every place typed, and each is then opened.
      assert.equal(await page.$$eval('.commitment', (all) => all[1].children[1].textContent), row.chips.join(', '), row.name);
      assert.equal(await page.evaluate((from) => window.__tovikTest.calls.slice(from).some((c) => c.cmd === 'save_worker'), callsBefore), false, row.name);
      await page.click('.creator-card .section-actions .btn-primary');
      await page.waitForSelector('#page [data-view="worker"] .task-head');
      const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
      assert.deepEqual(openedPages(stored), row.opens, row.name);
      assert.deepEqual(JSON.parse(stored.recipeJson).inputs.sources.map((s) => s.label), row.chips, row.name);
      assert.deepEqual(problems, [], row.name);
    }
    await page.close();
  });

  test('two websites of one name in the review’s Websites are told apart by their addresses', async () => {
    const { page, problems } = await openCreator();
    await walkInterview(page, { idea: 'research', sources: ['ebay', 'ebay.com/sch/i.html?_nkw=lamp', 'example.org'], prefer: ['finish'] });
    // "Where it will work" names both, as Websites does.
    assert.equal(
      await page.$$eval('.commitment', (all) => all[1].children[1].textContent),
      'eBay · ebay.com, eBay · ebay.com/sch/i.html?_nkw=lamp, example.org',
    );
    await page.$eval('.commitments', (list) => list.scrollIntoView({ block: 'center' }));
    await picture(page, 'creator-where-same-name');
    // The sources question's chips tell them apart as the review does.
    await page.click('[data-creator-edit="sources"]');
    await page.waitForSelector('[data-creator-source-input]');
    assert.deepEqual(await chips(page), ['eBay · ebay.com', 'eBay · ebay.com/sch/i.html?_nkw=lamp', 'example.org']);
    await picture(page, 'creator-chips-same-name');
    await page.click('[data-creator-continue]');
    await page.waitForSelector('#creator-review-title');
    assert.deepEqual(await page.$$eval('#creator-websites + ul li', (items) => items.map((item) => item.textContent)), [
      'eBay · ebay.com',
      'eBay · ebay.com/sch/i.html?_nkw=lamp',
      'example.org',
    ]);
    await page.$eval('#creator-websites', (heading) => heading.scrollIntoView({ block: 'center' }));
    await picture(page, 'creator-websites-same-name');
    // The saved steps that read them are named apart as the review names them.
    await page.click('.creator-card .section-actions .btn-primary');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    assert.deepEqual(openedPages(stored), [
      ['Open eBay · ebay.com', 'https://www.ebay.com/'],
      ['Open eBay · ebay.com/sch/i.html?_nkw=lamp', 'https://ebay.com/sch/i.html?_nkw=lamp'],
      ['Open example.org', 'https://example.org/'],
    ]);
    const labels = stored.steps.map((s) => s.label);
    assert.equal(new Set(labels).size, labels.length, labels.join('\n'));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('numbers are names unless whole dotted addresses, and an address is labelled as typed', async () => {
    const { page } = await openCreator();
    const rows = [
      ['4.99', '4.99', null],
      ['1.2', '1.2', null],
      ['256.1.1.1', '256.1.1.1', null],
      ['0x7f.1', '0x7f.1', null],
      ['192.0.2.10', '192.0.2.10', 'https://192.0.2.10/'],
      ['bücher.de/neu', 'bücher.de', 'https://xn--bcher-kva.de/neu'],
      ['https://www.bücher.de', 'bücher.de', 'https://www.xn--bcher-kva.de/'],
      // Another port of a host is another website, and is named with it.
      ['example.org:8443/a', 'example.org:8443', 'https://example.org:8443/a'],
    ];
    const resolved = await runInPage(page, '/src/tasks/creator-recipe.js', 'resolveSource', rows.map(([entry]) => [entry]));
    rows.forEach(([entry, label, url], index) => assert.deepEqual([resolved[index].label, resolved[index].url], [label, url], entry));
    await page.close();
  });

  test('the review names a matched profile without claiming that anyone signed in, and a signed-in one as such', async () => {
    const saved = await answered(fixture.host, 'save_browser_profile', {
      input: { id: null, name: 'Permit office', siteName: 'Permit office', startUrl: 'https://permits.example.net/' },
    });
    // A profile an earlier run made for its own website, never signed in to.
    const made = await answered(fixture.host, 'save_browser_profile', {
      input: { id: null, name: 'Research Assistant browser', siteName: '127.0.0.1', startUrl: 'http://127.0.0.1:18740/news' },
    });
    // The review's "Where it will work" and the profile the saved task uses.
    const whereItWorks = async (source) => {
      const { page, problems } = await openCreator();
      await walkInterview(page, { idea: 'online', sources: [source], prefer: ['always', 'finish'] });
      const where = await page.$$eval('.commitment', (all) => all[1].children[1].textContent);
      if (source.includes(':18740')) {
        await page.$eval('.commitments', (list) => list.scrollIntoView({ block: 'center' }));
        await picture(page, 'creator-profile-same-website');
      }
      await page.click('.creator-card .section-actions .btn-primary');
      await page.waitForSelector('#page [data-view="worker"] .task-head');
      const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
      assert.deepEqual(problems, []);
      await page.close();
      return [where, stored.worker.browserProfileId ?? null];
    };
    assert.deepEqual(await whereItWorks('permits.example.net/list'), [
      'permits.example.net · Uses the saved browser profile “Permit office”, since it opens the same website (permits.example.net)',
      saved.id,
    ]);
    // Another port of the host is another website: its profile is not taken.
    assert.deepEqual(await whereItWorks('http://127.0.0.1:18741/form'), ['127.0.0.1:18741', null]);
    assert.deepEqual(await whereItWorks('http://127.0.0.1:18740/form'), [
      '127.0.0.1:18740 · Uses the saved browser profile “Research Assistant browser”, since it opens the same website (127.0.0.1:18740)',
      made.id,
    ]);
    // Opening the session to sign in is what makes it a signed-in website.
    await answered(fixture.host, 'open_browser_profile', { id: saved.id });
    assert.deepEqual(await whereItWorks('permits.example.net/list'), ['permits.example.net · Compatible signed-in website found', saved.id]);
  });
});

describe('addresses Tovik could not open', () => {
  const notWeb = (entry, typed) =>
    `“${entry}” starts with ${typed}, and Tovik opens only websites, at http:// or https:// addresses. Add the address of a web page, such as example.org/news.`;
  const email = (shown) =>
    `“${shown}” is an email address, and Tovik opens websites. Add the address of the web page where these messages arrive, such as example.org/contact.`;
  // The inquiries question invites a business email, and says that Tovik reads no inbox yet.
  const inbox = (shown) =>
    `“${shown}” is an email address, and Tovik cannot read an email inbox yet. Add the address of the website inbox where these inquiries arrive, such as example.org/contact.`;
  // Each entry, and the sentence that refuses it on the sources question or the step that
  // opens it in the saved task.
  const rows = [
    { entry: 'ftp://files.supplier.example', error: notWeb('ftp://files.supplier.example', 'ftp://') },
    { entry: 'file:///etc/passwd.txt', error: notWeb('file:///etc/passwd.txt', 'file://') },
    { entry: 'chrome://settings.x', error: notWeb('chrome://settings.x', 'chrome://') },
    {
      entry: 'https://user:pw@millbakery.example/x',
      error: 'This address carries a user name and password, and Tovik keeps no sign-in details in a task. Add it without them, as millbakery.example/x, and sign in in the task browser when the website asks.',
    },
    { entry: 'mailto:orders@millbakery.example', error: email('mailto:orders@millbakery.example'), inquiries: inbox('mailto:orders@millbakery.example') },
    { entry: 'orders@millbakery.example', error: email('orders@millbakery.example'), inquiries: inbox('orders@millbakery.example') },
    // An entry that starts with a web scheme is the address it plainly is, or refused for
    // what is wrong with it; never a place named by its scheme.
    { entry: 'https://', error: '“https://” has no website name after https://. Add the whole address, such as https://example.org/news.' },
    { entry: 'http:/', error: '“http:/” has no website name after http://. Add the whole address, such as http://example.org/news.' },
    {
      entry: 'https://millbakery.example:99999/',
      error: '“https://millbakery.example:99999/” names port 99999, and a port is a number from 0 to 65535. Add the address with the website’s own port, or without one.',
    },
    {
      entry: 'https://millbakery.example:80a/',
      error: '“https://millbakery.example:80a/” has “80a” where its port would be, and a port is a number from 0 to 65535. Add the address with the website’s own port, or without one.',
    },
    {
      entry: 'https://mill bakery.example',
      error: '“https://mill bakery.example” has a space in its website name, “mill bakery.example”, and a website name has none. Add the address as the website shows it, such as https://example.org/news.',
    },
    {
      entry: 'https://mill%20bakery.example/menu',
      error: '“https://mill%20bakery.example/menu” has “%” in its website name, “mill%20bakery.example”, which no website name holds. Add the address as the website shows it, such as https://example.org/news.',
    },
    { entry: 'millbakery.example/menu', opens: ['Open millbakery.example', 'https://millbakery.example/menu'] },
    { entry: 'https://xn--bcher-kva.de/neu', opens: ['Open bücher.de', 'https://xn--bcher-kva.de/neu'] },
    { entry: 'https:/permits.example.com', opens: ['Open permits.example.com', 'https://permits.example.com/'] },
    { entry: 'http:news.example.net/today', opens: ['Open news.example.net', 'http://news.example.net/today'] },
    { entry: 'http://127.0.0.1:18731/news', opens: ['Open 127.0.0.1:18731', 'http://127.0.0.1:18731/news'] },
  ];
  const refused = rows.filter((row) => row.error);

  test('is refused where it is typed, with its own reason, and is never read as a website', async () => {
    const resolved = await (async () => {
      const { page } = await openCreator();
      const answers = await runInPage(page, '/src/tasks/creator-recipe.js', 'resolveSource', rows.map((row) => [row.entry]));
      await page.close();
      return answers;
    })();
    rows.forEach((row, index) => {
      const source = resolved[index];
      if (row.error && row.entry.startsWith('orders@')) assert.deepEqual([source.resolutionState, source.url], ['unresolved', null], row.entry);
      else if (row.error) assert.deepEqual([source.resolutionState, source.url, source.problem], ['refused', null, row.error], row.entry);
      else assert.deepEqual([`Open ${source.label}`, source.url], row.opens, row.entry);
    });

    // On the sources question of every idea that has one, each on a new creator of one page.
    const { page, problems } = await openCreator();
    for (const [index, idea] of ['research', 'marketing', 'marketplace', 'jobs', 'inquiries', 'appointments', 'social', 'report', 'online', 'scheduled-message'].entries()) {
      if (index > 0) await openCreatorAgain(page);
      if (await page.$('[data-creator-more]')) await page.click('[data-creator-more]');
      await page.click(`[data-creator-idea="${idea}"]`);
      await page.waitForSelector('#creator-question');
      while (!(await page.$('[data-creator-source-input]'))) {
        const asked = await text(page, '#creator-question');
        if (await page.$('[data-creator-skip]')) await page.click('[data-creator-skip]');
        else if (await page.$('[data-creator-choice]')) await page.click('[data-creator-choice]');
        else {
          await page.type('#creator-answer', 'Permits');
          await page.keyboard.press('Enter');
        }
        await waitForQuestionChange(page, asked);
      }
      for (const row of refused) {
        await typeSources(page, [row.entry]);
        assert.equal(await text(page, '[data-creator-error]'), (idea === 'inquiries' && row.inquiries) || row.error, `${idea}: ${row.entry}`);
        assert.deepEqual(await chips(page), [], `${idea}: ${row.entry}`);
        assert.equal(await page.$eval('#creator-answer', (input) => input.value), row.entry, `${idea}: ${row.entry}`);
        if (idea === 'research' && row === refused[0]) await picture(page, 'creator-source-other-scheme');
        if (idea === 'research' && row.entry === 'https://mill bakery.example') await picture(page, 'creator-source-space-in-host');
      }
      assert.deepEqual(problems, [], idea);
    }
    await page.close();
  });

  test('a task saved after refusals opens only the websites that were taken', async () => {
    const { page, problems } = await openCreator();
    await walkInterview(page, { idea: 'research', sources: rows.map((row) => row.entry), prefer: ['finish'] });
    assert.equal(
      await page.$$eval('.commitment', (all) => all[1].children[1].textContent),
      'millbakery.example, bücher.de, permits.example.com, news.example.net, 127.0.0.1:18731',
    );
    // The chips, Websites and the steps name a website by host and port.
    assert.deepEqual(await page.$$eval('#creator-websites + ul li', (items) => items.map((item) => item.textContent)), [
      'millbakery.example',
      'bücher.de',
      'permits.example.com',
      'news.example.net',
      '127.0.0.1:18731',
    ]);
    await page.click('.creator-card .section-actions .btn-primary');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    assert.deepEqual(openedPages(stored), rows.filter((row) => row.opens).map((row) => row.opens));
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('what the review and the saved task say of the answers', () => {
  test('a marketing description is “your description” where the review lists the places, not a place', async () => {
    const { page, problems } = await openCreator();
    const description = 'Guided sea kayak tours for beginners along the calm northern shore, '.repeat(9).trim();
    await page.click('[data-creator-idea="marketing"]');
    await page.type('#creator-answer', 'Sea kayak tours');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-creator-source-input]');
    await typeSources(page, [description, 'example.com/tours', 'Gmail', 'my shop']);
    // A name that is neither an address nor a known service is told as what it becomes.
    assert.deepEqual(await chips(page), [`Description: ${description}`, 'example.com', 'Description: Gmail', 'Description: my shop']);
    assert.equal(
      await text(page, '[data-creator-description-note]'),
      `“${description}”, “Gmail” and “my shop” are kept as descriptions of what you are marketing, not as websites: Tovik reads a website only from its address, such as example.com.`,
    );
    await page.click('[data-creator-remove-source="0"]');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 3);
    assert.equal(
      await text(page, '[data-creator-description-note]'),
      '“Gmail” and “my shop” are kept as descriptions of what you are marketing, not as websites: Tovik reads a website only from its address, such as example.com.',
    );
    await picture(page, 'creator-marketing-names-as-descriptions');
    await typeSources(page, [description]);
    await page.click('[data-creator-continue]');
    await answerInterview(page, { answer: 'Families near the bay', timing: 'manual' });
    assert.equal(await page.$$eval('.commitment', (all) => all[1].children[1].textContent), 'example.com, your description');
    assert.match(await text(page, '[data-creator-summary]'), /using example\.com and your description/);
    await page.$eval('.commitments', (list) => list.scrollIntoView({ block: 'center' }));
    await picture(page, 'creator-marketing-description-place');
    // Named apart from the marketing task another test of this store counts.
    await page.$eval('[data-creator-title]', (input) => {
      input.value = 'Sea kayak marketing';
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    await page.click('[data-creator-finish="draft"]');
    await page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
    const workspace = await answered(fixture.host, 'get_marketing_workspace', { workerId: await savedId(page) });
    const kept = workspace.sources.map((source) => [source.sourceType, source.label]);
    assert.equal(kept.length, 4);
    for (const row of [['description', 'Gmail'], ['description', 'my shop'], ['website', 'example.com']]) assert.ok(kept.some((k) => k.join() === row.join()), row.join());
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('what the task does is held to what the task editor keeps, on its own question', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-idea="research"]');
    await page.waitForSelector('#creator-answer');
    const long = 'New restaurant permits and liquor licence applications in the harbour district, '.repeat(9).trim();
    await page.$eval('#creator-answer', (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, long);
    await page.click('[data-creator-continue]');
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(page, '#creator-question'), 'What should I research?');
    assert.equal(
      await text(page, '[data-creator-error]'),
      `Keep this to 180 characters or fewer: it is saved as what the task does, which holds no more. This answer has ${long.length}.`,
    );
    await picture(page, 'creator-purpose-too-long');
    const kept = long.slice(0, 180).trim();
    await page.$eval('#creator-answer', (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, kept);
    await page.click('[data-creator-continue]');
    await waitForQuestionChange(page, 'What should I research?');
    await walkInterview(page, { sources: ['example.org/permits'], prefer: ['finish'] });
    await page.click('.creator-card .section-actions .btn-primary');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    assert.equal(stored.worker.purpose, kept);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('rules under which no result could ever be saved are named in the review, and make no task', async () => {
    const { page } = await openCreator();
    // Each idea's answers, and the sentence (or none where a result can still be saved).
    const rows = [
      [{ ideaId: 'research', answers: { titleTerms: ['Sponsored'], excludedTitleTerms: ['sponsored '] } }, '“Sponsored” is both required and excluded, so this task could never save a result. Remove it from one of the two lists.'],
      [{ ideaId: 'research', answers: { titleTerms: ['Sponsored', 'Permit'], excludedTitleTerms: ['sponsored'] } }, null],
      [{ ideaId: 'marketplace', answers: { requiredTitleTerms: ['oak table'], excluded: ['Oak  Table', 'parts'] } }, '“oak table” is both required and excluded, so this task could never save a result. Remove it from one of the two lists.'],
      [{ ideaId: 'jobs', answers: { keywords: ['SQL', 'Python', 'Go'], excluded: ['python', 'go'] } }, '“Python” and “Go” are both required and excluded, so this task could never save a result. Remove them from one of the two lists.'],
      [{ ideaId: 'jobs', answers: { keywords: ['SQL'], excluded: ['NoSQL'] } }, null],
    ];
    const answers = await runInPage(page, '/src/tasks/creator-recipe.js', 'ruleConflictProblem', rows.map(([creator]) => [creator]));
    rows.forEach(([creator, sentence], index) => assert.equal(answers[index], sentence, JSON.stringify(creator)));
    await page.close();

    const walk = await openCreator();
    await walkInterview(walk.page, {
      idea: 'research',
      sources: ['example.org/permits'],
      answers: { 'Which words or phrases should a matching title contain?': 'Sponsored', 'Which words or phrases should I exclude from titles?': 'sponsored' },
      prefer: ['finish'],
    });
    assert.equal(await text(walk.page, '[data-creator-rule-conflict]'), rows[0][1]);
    await walk.page.$eval('[data-creator-rule-conflict]', (note) => note.scrollIntoView({ block: 'center' }));
    await picture(walk.page, 'creator-rule-conflict');
    // A refused save's sentence is scrolled into view of a short window.
    await walk.page.setViewport({ width: 1100, height: 760 });
    await walk.page.evaluate(() => window.scrollTo(0, 0));
    await walk.page.click('[data-creator-finish="active"]');
    await walk.page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    assert.equal(await text(walk.page, '[data-creator-error]'), rows[0][1]);
    const shown = await walk.page.$eval('[data-creator-error]', (line) => {
      const box = line.getBoundingClientRect();
      return box.top >= 0 && box.bottom <= window.innerHeight;
    });
    assert.equal(shown, true);
    assert.equal(await walk.page.evaluate(() => window.__tovikTest.calls.some((c) => c.cmd === 'save_worker')), false);
    assert.deepEqual(walk.problems, []);
    await walk.page.close();
  });
});

describe('refusals on the question', () => {
  test('each source the task could not use is refused where it is typed, with its reason', async () => {
    const rows = [
      { idea: 'marketing', before: ['Sea kayak tours'], entry: 'http://127.0.0.1:9/about', error: 'Local and private network sources are not supported by website ingestion.' },
      { idea: 'marketing', before: ['Sea kayak tours'], entry: 'shop.localhost', error: 'Local and private network sources are not supported by website ingestion.' },
      {
        idea: 'jobs',
        before: ['Support lead', 'remote'],
        entry: 'http://127.0.0.1:8080/careers',
        error: 'This careers page uses plain http on a local address: Tovik searches employer pages only at secure https:// addresses.',
      },
      {
        idea: 'jobs',
        before: ['Support lead', 'remote'],
        entry: 'http://acme.example/careers',
        error: 'This careers page uses plain http: Tovik searches employer pages only at secure https:// addresses.',
      },
      // An email names no page to open, alone or inside a sentence.
      ...['hello@cafe.example', 'using ops@bakery.example.org'].map((entry) => ({
        idea: 'inquiries',
        before: [],
        entry,
        error: `“${entry.replace('using ', '')}” is an email address, and Tovik cannot read an email inbox yet. Add the address of the website inbox where these inquiries arrive, such as example.org/contact.`,
      })),
      {
        idea: 'online',
        before: ['Download the statement'],
        entry: 'hello@cafe.example',
        error: '“hello@cafe.example” is an email address, and Tovik opens websites. Add the address of the web page where these messages arrive, such as example.org/contact.',
      },
      {
        idea: 'marketplace',
        before: ['Espresso machine'],
        entry: 'Craigslist',
        error: 'Craigslist is searched one region at a time: enter the region’s address, such as https://portland.craigslist.org, or paste its for-sale search URL.',
      },
    ];
    // One page for the table: each row begins a new creator on it.
    const { page, problems } = await openCreator();
    for (const [index, row] of rows.entries()) {
      if (index > 0) await openCreatorAgain(page);
      if (await page.$('[data-creator-more]')) await page.click('[data-creator-more]');
      await page.click(`[data-creator-idea="${row.idea}"]`);
      for (const answer of row.before) {
        await page.waitForSelector('#creator-question');
        const asked = await text(page, '#creator-question');
        if (await page.$(`[data-creator-choice="${answer}"]`)) await page.click(`[data-creator-choice="${answer}"]`);
        else {
          await page.type('#creator-answer', answer);
          await page.keyboard.press('Enter');
        }
        await waitForQuestionChange(page, asked);
      }
      if (!(await page.$('[data-creator-source-input]'))) {
        // The job interview asks for the minimum pay before its sources.
        const asked = await text(page, '#creator-question');
        await page.click('[data-creator-skip]');
        await waitForQuestionChange(page, asked);
      }
      await typeSources(page, [row.entry]);
      assert.equal(await text(page, '[data-creator-error]'), row.error, row.entry);
      assert.deepEqual(await chips(page), [], row.entry);
      assert.equal(await page.$eval('#creator-answer', (input) => input.value), row.entry, row.entry);
      assert.deepEqual(problems, [], row.entry);
    }
    await page.close();
  });

  test('a custom schedule the program refuses is refused on the timing question', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-idea="research"]');
    await page.type('#creator-answer', 'Permits');
    await page.keyboard.press('Enter');
    for (let skip = 0; skip < 2; skip += 1) {
      const asked = await text(page, '#creator-question');
      await page.click('[data-creator-skip]');
      await waitForQuestionChange(page, asked);
    }
    await typeSources(page, ['example.org']);
    await page.click('[data-creator-continue]');
    await page.waitForSelector('[data-creator-timing="custom"]');
    await page.click('[data-creator-timing="custom"]');
    await page.waitForSelector('[data-recurrence-field="pattern"]');
    await page.select('[data-recurrence-field="pattern"]', 'yearly');
    await page.waitForSelector('[data-recurrence-field="month"]');
    const setField = (selector, value) =>
      page.$eval(selector, (field, v) => {
        field.value = v;
        field.dispatchEvent(new Event('input', { bubbles: true }));
      }, value);
    // Each change to the builder and the sentence "Use this schedule" then shows.
    const rows = [
      ['a day the month lacks', async () => {
        await setField('[data-recurrence-field="month"]', '2');
        await setField('[data-recurrence-field="day"]', '30');
      }, 'Choose a date that exists in the selected month.'],
      ['an empty time', async () => {
        await setField('[data-recurrence-field="day"]', '28');
        await setField('[data-recurrence-field="time"]', '');
      }, 'Choose valid recurrence times.'],
    ];
    for (const [name, change, error] of rows) {
      await change();
      // The preview says why first; "Use this schedule" then says it once, in the error line.
      await page.click('[data-recurrence-preview]');
      await page.waitForSelector('[data-recurrence-preview-list] .form-error');
      await page.click('[data-recurrence-use]');
      await page.waitForFunction(() => document.querySelector('[data-recurrence-use]')?.disabled === false);
      assert.equal(await text(page, '[data-creator-error]'), error, name);
      assert.equal(await page.$eval('#page', (view, e) => view.innerText.split(e).length - 1, error.replace(/\.$/, '')), 1, name);
      assert.equal(await text(page, '#creator-question'), 'How often should I check?', name);
      if (name === 'a day the month lacks') await picture(page, 'creator-yearly-refused-once');
    }
    await setField('[data-recurrence-field="time"]', '08:30');
    await page.click('[data-recurrence-use]');
    await waitForQuestionChange(page, 'How often should I check?');
    assert.equal(await page.evaluate(() => window.__tovikTest.calls.some((c) => c.cmd === 'save_worker')), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a marketing task whose setup failed', () => {
  test('finishing again saves the corrected review into the same task, which the review says exists', async () => {
    const { page, problems } = await openCreator();
    await page.click('[data-creator-idea="marketing"]');
    await page.type('#creator-answer', 'Sea kayak tours every Saturday');
    await page.keyboard.press('Enter');
    await page.waitForSelector('[data-creator-source-input]');
    await typeSources(page, ['Guided tours for beginners', 'example.com/tours', 'https://www.xn--bcher-kva.de/bücher?stadt=köln']);
    await page.click('[data-creator-continue]');
    for (const [asked, answer] of [
      ['What would you like the marketing to accomplish?', 'More weekend bookings'],
      ['Who are you hoping to reach?', 'Families near the bay'],
    ]) {
      await page.waitForFunction((wanted) => document.querySelector('#creator-question')?.textContent === wanted, {}, asked);
      await page.type('#creator-answer', answer);
      await page.keyboard.press('Enter');
    }
    await page.waitForFunction(() => document.querySelector('#creator-question')?.textContent === 'What should I prepare?');
    await page.type('#creator-answer', 'Instagram posts');
    await page.keyboard.press('Enter');
    await page.waitForSelector('.chip-list li');
    await page.click('[data-creator-continue]');
    await page.waitForSelector('[data-creator-timing="manual"]');
    await page.click('[data-creator-timing="manual"]');
    await page.waitForSelector('#creator-review-title');

    // The task is saved; its setup then finds the store held by another process.
    await page.evaluate(() => window.__tovikTest.hold('save_worker'));
    await page.click('[data-creator-finish="active"]');
    await page.waitForFunction(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker')?.reply !== undefined);
    const store = await holdStoreElsewhere(fixture.host);
    await page.evaluate(() => window.__tovikTest.release('save_worker'));
    await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
    await store.release();
    assert.equal(await text(page, '[data-creator-error]'), 'database is locked.');
    assert.equal(
      await text(page, '[data-creator-saved-draft]'),
      '“Marketing Assistant” is saved as a draft in your tasks. Finishing again saves this review into it. Open the draft',
    );
    await page.$eval('[data-creator-saved-draft]', (note) => note.scrollIntoView({ block: 'center' }));
    await picture(page, 'creator-marketing-saved-draft');
    const firstId = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker').reply.ok.worker.id);

    // The person corrects the offer and the timing, then finishes again.
    await page.click('[data-creator-edit="offer"]');
    await page.waitForSelector('#creator-answer');
    await page.$eval('#creator-answer', (input) => {
      input.value = '';
    });
    await page.type('#creator-answer', 'Sunset kayak tours on weekdays');
    await page.keyboard.press('Enter');
    await page.waitForSelector('#creator-review-title');
    await page.click('[data-creator-edit="timing"]');
    await page.waitForSelector('[data-creator-timing="weekdays"]');
    await page.click('[data-creator-timing="weekdays"]');
    await page.waitForSelector('#creator-review-title');
    await page.click('[data-creator-finish="active"]');
    await page.waitForSelector('#page [data-view="worker"] [data-marketing-sources]');
    // Turned on, the task read its websites; neither could be read here, and the notice
    // says so, while the description is enough to prepare from.
    assert.equal(
      await text(page, '#notice'),
      'Tovik has your new task. Tovik could not read “example.com” (Tovik could not resolve that public website) or “bücher.de” (Tovik could not resolve that public website).',
    );
    assert.equal(await savedId(page), firstId);

    const saves = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'save_worker').map((c) => c.args.input.id));
    assert.deepEqual(saves, [null, firstId]);
    const stored = await answered(fixture.host, 'get_worker', { id: firstId });
    assert.equal(stored.worker.status, 'active');
    assert.equal(stored.worker.purpose, 'Sunset kayak tours on weekdays');
    assert.equal(stored.worker.scheduleType, 'recurrence');
    assert.deepEqual(JSON.parse(stored.worker.scheduleConfig).rules.map((r) => r.weekdays), [[1, 2, 3, 4, 5]]);
    const workspace = await answered(fixture.host, 'get_marketing_workspace', { workerId: firstId });
    assert.equal(workspace.profile.cadence.scheduleType, 'recurrence');
    assert.deepEqual(workspace.sources.map((s) => s.label).sort(), ['Guided tours for beginners', 'bücher.de', 'example.com']);
    // A website reads as its address in Unicode, its path and query with their letters
    // rather than their escapes; a description never says it was read.
    const sourceRows = await page.$$eval('[data-marketing-sources] .list-row', (rows) =>
      rows.map((row) => [...row.querySelectorAll(':scope > span')].map((part) => part.textContent)),
    );
    const shownAs = (name) => sourceRows.find(([shown]) => shown === name);
    assert.deepEqual(shownAs('Guided tours for beginners'), ['Guided tours for beginners', 'Your description']);
    assert.deepEqual(shownAs('https://www.bücher.de/bücher?stadt=köln'), ['https://www.bücher.de/bücher?stadt=köln', 'Not read yet']);
    await page.$eval('[data-marketing-sources]', (list) => list.scrollIntoView({ block: 'center' }));
    await picture(page, 'marketing-sources-unicode');
    const listed = await answered(fixture.host, 'list_workers', { status: null });
    assert.equal((Array.isArray(listed) ? listed : listed.workers).filter((w) => w.name === 'Marketing Assistant').length, 1);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('a task of an idea with parts not available yet', () => {
  // Each idea, the review's note, and what the saved task's page says of it.
  const rows = [
    {
      idea: 'scheduled-message',
      source: 'Slack',
      review: 'Requires setup Tovik will discover sign-in and connection needs when you try this responsibility.',
      status: 'Requires setup',
      parts: 'Send the approved message',
    },
    {
      idea: 'online',
      source: 'example.org',
      review: 'Requires setup Tovik will discover sign-in and connection needs when you try this responsibility.',
      status: 'Requires setup',
      parts: 'Complete the requested website task',
    },
    {
      idea: 'appointments',
      source: 'example.org',
      review: 'Planned Some parts are not available yet. This responsibility can be saved without pretending it is active.',
      status: 'Planned',
      parts: 'Watch for appointment requests; Coordinate and create confirmed calendar events; Send reminders and follow up',
    },
  ];

  test('its page says which parts are not available yet and offers no run, and the program starts none', async () => {
    for (const row of rows) {
      const { page, problems } = await openCreator();
      await walkInterview(page, { idea: row.idea, sources: [row.source], prefer: ['always', 'yes', 'finish'] });
      assert.equal(await text(page, '.creator-card .alert'), row.review, row.idea);
      await page.click('.creator-card .section-actions .btn-primary');
      await page.waitForSelector('#page [data-view="worker"] [data-planned-parts]');
      assert.equal(await text(page, '[data-short-status]'), row.status, row.idea);
      const refusal = `Some parts are not available yet: ${row.parts}. Tovik keeps this responsibility as a draft and offers no run until they are.`;
      assert.equal(await text(page, '[data-planned-parts]'), `${row.status} ${refusal}`, row.idea);
      // What an agent or a tool would call refuses the run with the page's own sentence, and
      // starts nothing.
      const id = await savedId(page);
      for (const command of ['start_live_worker', 'run_worker']) {
        assert.deepEqual(await fixture.host.invoke(command, { id }), { error: refusal }, `${row.idea}: ${command}`);
      }
      assert.deepEqual((await answered(fixture.host, 'get_worker', { id })).runs, [], row.idea);
      assert.equal(await page.$('[data-task-actions] [data-run-worker]'), null, row.idea);
      assert.equal(await page.$('[data-task-actions] [data-toggle-worker]'), null, row.idea);
      if (row.idea === 'scheduled-message') await picture(page, 'creator-planned-task');
      assert.deepEqual(problems, [], row.idea);
      await page.close();
    }
  });
});

describe('an answer that becomes a listing detail', () => {
  // Each idea and the question whose answer each listing is checked against; the answers
  // before it, and its own, far longer than the program keeps.
  const long = 'Within walking distance of the old harbour, '.repeat(9).trim();
  const rows = [
    { idea: 'marketplace', sources: ['eBay'], answers: { 'What is your maximum price in US dollars?': '$500' }, question: 'Which location should I check for?', short: 'Portland' },
    { idea: 'jobs', sources: ['Indeed'], prefer: ['remote'], answers: {}, question: 'What is the minimum pay?', short: '$70,000 per year' },
  ];

  test('is refused on its own question beyond the bound the program keeps it to', async () => {
    for (const row of rows) {
      const { page, problems } = await openCreator();
      await answerInterview(page, { idea: row.idea, sources: row.sources, answer: 'Kitchen table', answers: row.answers, prefer: row.prefer, until: row.question });
      await page.type('#creator-answer', long);
      await page.click('[data-creator-continue]');
      await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
      assert.equal(await text(page, '#creator-question'), row.question, row.idea);
      assert.equal(await text(page, '[data-creator-error]'), 'Listing details must be 300 characters or fewer.', row.idea);
      // Shortened, the answer is taken and the interview goes on.
      await page.$eval('#creator-answer', (input) => {
        input.value = '';
      });
      await page.type('#creator-answer', row.short);
      await page.click('[data-creator-continue]');
      await waitForQuestionChange(page, row.question);
      assert.deepEqual(problems, [], row.idea);
      await page.close();
    }
  });

  // Each minimum pay typed, and whether the listing checks could compare pay with it.
  const pays = [
    ['$70,000 per year', true],
    ['$45/hr', true],
    ['$60k - $80k a year', true],
    ['$ 5000 monthly', true],
    ['70000', false],
    ['Competitive', false],
    ['USD 70,000', false],
    ['$60k or $80k', false],
    ['$40/hr to $90,000 per year', false],
    ['$.', false],
  ];

  test('a minimum pay is taken only as an amount the listing checks can read, and saved as typed', async () => {
    const { page, problems } = await openCreator();
    await answerInterview(page, { idea: 'jobs', sources: ['Indeed'], answer: 'Support lead', prefer: ['remote'], until: 'What is the minimum pay?' });
    for (const [pay, readable] of pays) {
      await page.$eval('#creator-answer', (input) => {
        input.value = '';
      });
      await page.type('#creator-answer', pay);
      await page.click('[data-creator-continue]');
      if (!readable) {
        await page.waitForFunction(() => document.querySelector('[data-creator-error]')?.textContent !== '');
        assert.equal(await text(page, '#creator-question'), 'What is the minimum pay?', pay);
        assert.equal(
          await text(page, '[data-creator-error]'),
          'Tovik can compare pay only with one dollar amount or range, such as $70,000 per year or $45/hr.',
          pay,
        );
        continue;
      }
      await waitForQuestionChange(page, 'What is the minimum pay?');
      assert.equal(await text(page, '#creator-question'), 'Where should I look?', pay);
      await page.click('[data-creator-back]');
      await page.waitForFunction(() => document.querySelector('#creator-question')?.textContent === 'What is the minimum pay?');
    }
    // The last pay taken is the listing checks' filter, as typed.
    await page.$eval('#creator-answer', (input) => {
      input.value = '';
    });
    await page.type('#creator-answer', '$70,000 per year');
    await page.click('[data-creator-continue]');
    await waitForQuestionChange(page, 'What is the minimum pay?');
    await answerInterview(page, { sources: ['Indeed'], answer: 'Support lead', prefer: ['save', 'finish'] });
    if (await page.$('#creator-chain-title')) {
      await page.click('[data-creator-finish-chain]');
      await page.waitForSelector('#creator-review-title');
    }
    await page.click('[data-creator-finish="draft"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    const details = stored.steps.filter((s) => s.stepType === 'inspect_listing_details').map((s) => JSON.parse(s.configJson).minimumPay);
    assert.deepEqual(details, ['$70,000 per year']);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the buyer starter', () => {
  // Each change through the compact review, and the name and title words the search saves.
  const rows = [
    { name: 'the search alone', edits: [['item', 'espresso machine']], title: 'Portland espresso machines', terms: ['espresso machine'] },
    {
      name: 'the title words changed first',
      edits: [['requiredTitleTerms', null], ['item', 'espresso machine']],
      title: 'Portland espresso machines',
      terms: ['dining table', 'chairs'],
    },
  ];

  test('criteria and a name that came from the search follow it unless the person changed them', async () => {
    for (const row of rows) {
      const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
      await waitForBoot(page);
      await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { starterIdea: 'marketplace' }));
      await page.waitForSelector('[data-search-criteria]');
      for (const [question, value] of row.edits) {
        await page.click(`[data-creator-edit="${question}"]`);
        await page.waitForSelector('#creator-answer');
        if (value === null) {
          await page.type('#creator-answer', 'chairs');
          await page.keyboard.press('Enter');
          await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 2);
          await page.click('[data-creator-continue]');
        } else {
          await page.$eval('#creator-answer', (input) => {
            input.value = '';
          });
          await page.type('#creator-answer', value);
          await page.keyboard.press('Enter');
        }
        await page.waitForSelector('[data-search-criteria]');
      }
      const criteria = await page.$$eval('[data-search-criteria] .commitment', (all) => all.map((c) => c.children[1].textContent));
      assert.deepEqual(criteria.slice(0, 2), ['espresso machine', row.terms.join(', ')], row.name);
      assert.equal(await page.$eval('[data-creator-title]', (input) => input.value), row.title, row.name);
      await page.click('[data-creator-finish="draft"]');
      await page.waitForSelector('#page [data-view="worker"] .task-head');
      const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
      assert.equal(stored.worker.name, row.title, row.name);
      const save = stored.steps.find((s) => s.stepType === 'save_result');
      assert.deepEqual(JSON.parse(save.configJson).criteria.requiredTitleTerms, row.terms, row.name);
      assert.deepEqual(problems, [], row.name);
      await page.close();
    }
  });

  test('typing "Craigslist", as the review lists it, keeps the starter’s region', async () => {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
    await waitForBoot(page);
    await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create', { starterIdea: 'marketplace' }));
    await page.waitForSelector('[data-search-criteria]');
    await page.click('[data-creator-edit="sources"]');
    await page.waitForSelector('[data-creator-remove-source="0"]');
    await page.click('[data-creator-remove-source="0"]');
    await page.waitForFunction(() => document.querySelectorAll('.chip-list li').length === 0);
    await typeSources(page, ['Craigslist']);
    assert.equal(await text(page, '[data-creator-error]'), '');
    assert.deepEqual(await chips(page), ['Craigslist']);
    await page.click('[data-creator-continue]');
    await page.waitForSelector('[data-search-criteria]');
    await page.click('[data-creator-finish="draft"]');
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    const stored = await answered(fixture.host, 'get_worker', { id: await savedId(page) });
    const read = stored.steps.find((s) => JSON.parse(s.configJson).craigslistSearch);
    assert.match(JSON.parse(read.configJson).craigslistSearch, /^https:\/\/www\.craigslist\.org\/search\/area\/portland\?/);
    assert.deepEqual(problems, []);
    await page.close();
  });
});
