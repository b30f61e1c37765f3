// The shared wording and text helpers of the pages, run in the page as the host serves
// them: each table row is one input and the exact text a view would show.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openWorkspace, pageFixture } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
});
after(async () => fixture.close());

// Calls `name` of module `module` with each row's arguments inside the page.
function run(module, name, rows) {
  return page.evaluate(
    async (modulePath, functionName, argumentLists) => {
      const helpers = await import(window.__tovikAssets[modulePath]);
      return argumentLists.map((args) => helpers[functionName](...args));
    },
    module,
    name,
    rows.map((row) => row.args),
  );
}

async function checkRows(module, name, rows) {
  const answers = await run(module, name, rows);
  rows.forEach((row, index) => {
    assert.equal(answers[index], row.expected, `${name}: ${row.name}`);
  });
}

describe('escaping', () => {
  test('escapes the five characters and nothing else', async () => {
    await checkRows('/src/format.js', 'escapeHtml', [
      {
        name: 'markup and quotes',
        args: [`<a href="x" title='y'>Tom & Jerry</a>`],
        expected: '&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;Tom &amp; Jerry&lt;/a&gt;',
      },
      { name: 'an entity stays visible', args: ['&amp;'], expected: '&amp;amp;' },
      { name: 'plain text', args: ['Café – 5 € · ok'], expected: 'Café – 5 € · ok' },
      { name: 'nothing', args: [null], expected: '' },
      { name: 'a number', args: [42], expected: '42' },
    ]);
  });

  test('escaped text put into markup reads back as the same text', async () => {
    const hostile = `<img src=x onerror="window.__ran = 1">'"&<script>window.__ran = 2</script>`;
    const readBack = await page.evaluate(async (value) => {
      const { escapeHtml } = await import(window.__tovikAssets['/src/format.js']);
      const holder = document.createElement('div');
      holder.innerHTML = `<p title="${escapeHtml(value)}">${escapeHtml(value)}</p>`;
      const paragraph = holder.firstElementChild;
      return {
        text: paragraph.textContent,
        title: paragraph.title,
        elements: holder.querySelectorAll('*').length,
      };
    }, hostile);
    assert.deepEqual(readBack, { text: hostile, title: hostile, elements: 1 });
    assert.equal(await page.evaluate(() => window.__ran), undefined);
  });
});

describe('dates', () => {
  const now = new Date(2026, 2, 14, 15, 30, 0).getTime();
  const minute = 60 * 1000;

  test('relative dates', async () => {
    const rows = [
      { name: 'this moment', args: [now, now], expected: 'Just now' },
      { name: '59 seconds', args: [now - 59 * 1000, now], expected: 'Just now' },
      { name: 'one minute', args: [now - minute, now], expected: '1m ago' },
      { name: '59 minutes 59 seconds', args: [now - 60 * minute + 1000, now], expected: '59m ago' },
      { name: 'one hour', args: [now - 60 * minute, now], expected: '1h ago' },
      { name: 'almost a day', args: [now - 24 * 60 * minute + 1, now], expected: '23h ago' },
      { name: 'no time', args: [null, now], expected: 'Never' },
    ];
    await checkRows('/src/format.js', 'relativeDate', rows);
    const [aDayAgo, formatted] = await page.evaluate(
      async (at, when) => {
        const { relativeDate, formatDate } = await import(window.__tovikAssets['/src/format.js']);
        return [relativeDate(when, at), formatDate(when)];
      },
      now,
      now - 24 * 60 * minute,
    );
    assert.equal(aDayAgo, formatted);
    assert.equal(formatted, 'Mar 13, 3:30 PM');
  });

  test('dates and greetings', async () => {
    await checkRows('/src/format.js', 'formatDate', [
      { name: 'empty', args: [null], expected: 'Never' },
      { name: 'empty text', args: [''], expected: 'Never' },
    ]);
    const greetings = await page.evaluate(async () => {
      const { greeting } = await import(window.__tovikAssets['/src/format.js']);
      return [0, 11, 12, 17, 18, 23].map((hour) => greeting(new Date(2026, 0, 1, hour, 59)));
    });
    assert.deepEqual(greetings, [
      'Good morning',
      'Good morning',
      'Good afternoon',
      'Good afternoon',
      'Good evening',
      'Good evening',
    ]);
  });
});

describe('status wording', () => {
  test('task statuses', async () => {
    await checkRows('/src/format.js', 'statusLabel', [
      { name: 'queued', args: ['queued'], expected: 'Waiting to start' },
      { name: 'iterating', args: ['iterating'], expected: 'Processing items' },
      { name: 'waiting for a child', args: ['waiting_for_child'], expected: 'Waiting for child task' },
      {
        name: 'continued without the child',
        args: ['continued_failed'],
        expected: 'Continued without child result',
      },
      { name: 'approval', args: ['approval_required'], expected: 'Waiting for approval' },
      { name: 'cancelled', args: ['cancelled'], expected: 'Stopped' },
      { name: 'unknown stays as it is', args: ['archived'], expected: 'archived' },
      { name: 'an inherited name is not a status', args: ['constructor'], expected: 'constructor' },
    ]);
  });

  test('run states', async () => {
    await checkRows('/src/format.js', 'runStateLabel', [
      { name: 'failed', args: [{ status: 'failed' }], expected: 'Needs attention' },
      { name: 'approval', args: [{ status: 'approval_required' }], expected: 'Waiting for you' },
      { name: 'running', args: [{ status: 'running' }], expected: 'In progress' },
      {
        name: 'closed before the end',
        args: [{ status: 'failed', errorSummary: 'Tovik closed before this run finished.' }],
        expected: 'Interrupted',
      },
      {
        name: 'closed while waiting',
        args: [{ status: 'completed', errorSummary: 'Tovik closed while the step ran.' }],
        expected: 'Interrupted',
      },
      {
        name: 'the phrase elsewhere does not count',
        args: [{ status: 'failed', errorSummary: 'Stopped: Tovik closed before the end' }],
        expected: 'Needs attention',
      },
    ]);
  });

  test('schedules', async () => {
    const config = (value) => JSON.stringify(value);
    await checkRows('/src/format.js', 'scheduleLabel', [
      { name: 'manual', args: ['manual', '{}'], expected: 'Only when started' },
      {
        name: 'once',
        args: ['once', config({ date: '2026-03-05', time: '14:15' })],
        expected: 'March 5, 2026 at 2:15 PM',
      },
      { name: 'once without a date', args: ['once', config({})], expected: 'a selected date at 9:00 AM' },
      { name: 'daily', args: ['daily', config({ time: '07:05' })], expected: 'Every day at 7:05 AM' },
      { name: 'weekdays', args: ['weekdays', config({ time: '18:00' })], expected: 'Weekdays at 6:00 PM' },
      {
        name: 'weekly',
        args: ['weekly', config({ time: '09:00', weekdays: [1, 3] })],
        expected: 'Monday, Wednesday at 9:00 AM',
      },
      { name: 'weekly without days', args: ['weekly', config({ weekdays: [] })], expected: 'Selected days at 9:00 AM' },
      { name: 'interval of one', args: ['interval', config({ amount: 1, unit: 'days' })], expected: 'Every day' },
      { name: 'interval', args: ['interval', config({ amount: 3, unit: 'hours' })], expected: 'Every 3 hours' },
      { name: 'interval defaults', args: ['interval', config({})], expected: 'Every hour' },
      { name: 'hourly', args: ['hourly', null], expected: 'Every hour' },
      {
        name: 'recurrence',
        args: [
          'recurrence',
          config({
            rules: [
              { frequency: 'weekly', weekdays: [0, 6], times: ['08:00', '20:30'] },
              { frequency: 'interval', every: 2, unit: 'days', times: ['09:00'] },
              { frequency: 'interval', every: 1, unit: 'hours' },
              { frequency: 'interval', every: 1, unit: 'days', times: ['09:00'] },
              { frequency: 'monthly_date', day: 15, times: ['12:00'] },
              { frequency: 'monthly_weekday', ordinal: -1, weekday: -1, times: ['17:30'] },
              { frequency: 'monthly_weekday', ordinal: 2, weekday: 2, times: ['10:00'] },
              { frequency: 'yearly', month: 4, day: 1, times: ['09:00'] },
              { frequency: 'fortnightly' },
            ],
          }),
        ],
        expected: [
          'Sunday, Saturday at 8:00 AM and 8:30 PM',
          'Every 2 days at 9:00 AM',
          'Every hour',
          'Every day at 9:00 AM',
          'Monthly on day 15 at 12:00 PM',
          'Last weekday each month at 5:30 PM',
          'Second Tuesday each month at 10:00 AM',
          'Yearly on 4/1 at 9:00 AM',
          'Custom schedule',
        ].join(' · '),
      },
      { name: 'unreadable settings', args: ['daily', '{not json'], expected: 'Every day at 9:00 AM' },
    ]);
  });
});

describe('sentences put together from parts', () => {
  test('an interval of one reads as its unit alone wherever a schedule is worded', async () => {
    await checkRows('/src/tasks/recurrence-builder.js', 'customRecurrenceSummary', [
      { name: 'every day', args: [{ pattern: 'interval', every: 1, unit: 'days', times: ['09:00'] }], expected: 'Every day at 9:00 AM' },
      { name: 'every hour', args: [{ pattern: 'interval', every: 1, unit: 'hours', times: ['09:00'] }], expected: 'Every hour' },
      { name: 'every 3 days', args: [{ pattern: 'interval', every: 3, unit: 'days', times: ['09:00'] }], expected: 'Every 3 days at 9:00 AM' },
    ]);
    await checkRows('/src/campaigns/campaign-words.js', 'slotScheduleWording', [
      { name: 'one hour', args: [{ kind: 'interval', amount: 1, unit: 'hours' }], expected: 'Every hour' },
      { name: 'one minute', args: [{ kind: 'interval', amount: 1, unit: 'minutes' }], expected: 'Every minute' },
      { name: 'two days', args: [{ kind: 'interval', amount: 2, unit: 'days' }], expected: 'Every 2 days' },
    ]);
  });

  test('a topic ending in a full stop and a marketplace named twice read once in the creator’s summary', async () => {
    const research = (topic) => ({ ideaId: 'research', timing: 'manual', answers: { topic }, sources: [{ label: 'example.org', url: 'https://example.org/' }] });
    await checkRows('/src/tasks/creator-recipe.js', 'creatorSummary', [
      {
        name: 'a topic with its full stop',
        args: [research('Permit notices.'), null],
        expected: 'Only when you start it, Tovik will check example.org for Permit notices. It will read up to 25 links per page, keep up to 20 matches, and save new links and changes to previously seen titles.',
      },
      {
        name: 'one place named twice',
        args: [{ ...research('Lamps'), sources: [{ label: 'eBay', url: 'https://www.ebay.com/sch/i.html?_nkw=lamp' }, { label: 'eBay', url: 'https://www.ebay.com/sch/i.html?_nkw=desk+lamp' }] }, null],
        expected: 'Only when you start it, Tovik will check eBay for Lamps. It will read up to 25 links per page, keep up to 20 matches, and save new links and changes to previously seen titles.',
      },
    ]);
    assert.deepEqual(await run('/src/tasks/creator-recipe.js', 'sourceLabels', [{ args: [[{ label: 'eBay' }, { label: 'Craigslist' }, { label: 'eBay' }]] }]), [['eBay', 'Craigslist']]);
  });

  test('a release action named as its task step is not named twice', async () => {
    const texts = await page.evaluate(async (path) => {
      const { marketplaceActionReview } = await import(window.__tovikAssets[path]);
      const holder = document.createElement('div');
      holder.innerHTML = marketplaceActionReview([
        { title: 'Open the shop', actions: [{ type: 'open_page', label: 'Open the shop', config: { url: 'https://shop.example.com/' } }] },
        { title: 'Read the deals', actions: [{ type: 'extract_links', label: 'Collect deal links', config: { selector: 'a.deal' } }] },
      ]);
      return [...holder.querySelectorAll('.review-step')].map((step) => [...step.querySelectorAll('strong')].map((strong) => strong.textContent));
    }, '/src/marketplace/marketplace-actions.js');
    assert.deepEqual(texts, [['Open the shop'], ['Read the deals', 'Collect deal links']]);
  });
});

describe('text helpers', () => {
  test('structured text', async () => {
    await checkRows('/src/text.js', 'renderStructuredText', [
      {
        name: 'paragraphs join their lines and end at a blank line',
        args: ['First line\r\nsecond line\n\nNext'],
        expected: '<p>First line second line</p><p>Next</p>',
      },
      {
        name: 'headings',
        args: ['## Summary\n**Next steps:**\n**Plan**:\nText'],
        expected:
          '<h4 class="structured-heading">Summary</h4><h4 class="structured-heading">Next steps:</h4>' +
          '<h4 class="structured-heading">Plan</h4><p>Text</p>',
      },
      {
        name: 'five hashes are no heading',
        args: ['##### Deep'],
        expected: '<p>##### Deep</p>',
      },
      {
        name: 'lists with labels',
        args: ['Intro\n- **Price:** 1200\n* **Area**: north\n• plain item\n\nAfter'],
        expected:
          '<p>Intro</p><ul><li><strong class="structured-label">Price:</strong> 1200</li>' +
          '<li><strong class="structured-label">Area:</strong> north</li><li>plain item</li></ul><p>After</p>',
      },
      {
        name: 'strong and emphasis',
        args: ['A **bold** word, _soft_, (_inside_) and snake_case_name stays'],
        expected: '<p>A <strong>bold</strong> word, <em>soft</em>, (<em>inside</em>) and snake_case_name stays</p>',
      },
      {
        name: 'markup in the text stays text',
        args: ['<b>x</b> & **<i>y</i>**'],
        expected: '<p>&lt;b&gt;x&lt;/b&gt; &amp; <strong>&lt;i&gt;y&lt;/i&gt;</strong></p>',
      },
      { name: 'no block', args: ['  \n '], expected: '<p>  \n </p>' },
    ]);
  });

  test('previews, titles and web addresses', async () => {
    await checkRows('/src/text.js', 'plainPreview', [
      { name: 'marks become blanks', args: ['## Title\n> **bold** `code` _x_'], expected: 'Title bold code x' },
    ]);
    await checkRows('/src/text.js', 'displayTitle', [
      {
        name: 'listing noise',
        args: ['NEW LISTING  Bright flat Opens in a new window or tab  near park'],
        expected: 'Bright flat near park',
      },
      { name: 'nothing left', args: ['Opens in a new window or tab'], expected: 'Update' },
      { name: 'given default', args: ['', 'Result'], expected: 'Result' },
      { name: 'only a leading marker goes', args: ['Flat NEW LISTING'], expected: 'Flat NEW LISTING' },
      {
        name: 'a direction override reads as written',
        args: ['Invoice \u202egpj.exe\u202c done'],
        expected: 'Invoice gpj.exe done',
      },
      { name: 'invisible marks go, joiners stay', args: ['a\u200bb\ufeffc \u{1F468}\u200d\u{1F469}'], expected: 'abc \u{1F468}\u200d\u{1F469}' },
      {
        name: 'a long title ends in an ellipsis after whole characters',
        args: ['\u{1F468}\u200d\u{1F469}\u200d\u{1F467}'.repeat(3000)],
        expected: `${'\u{1F468}\u200d\u{1F469}\u200d\u{1F467}'.repeat(159)}…`,
      },
    ]);
    await checkRows('/src/text.js', 'plainPreview', [
      { name: 'a preview drops direction controls', args: ['\u202eabc\u2066 d'], expected: 'abc d' },
    ]);
    await checkRows('/src/text.js', 'unicodeHost', [
      { name: 'letters with accents', args: ['xn--bcher-kva.de'], expected: 'bücher.de' },
      { name: 'a name of one other script', args: ['xn--80a1acny.example'], expected: 'почта.example' },
      { name: 'letters that all pass for Latin ones', args: ['xn--80ak6aa92e.com'], expected: 'xn--80ak6aa92e.com' },
      { name: 'scripts mixed in one label', args: ['xn--pple-43d.com'], expected: 'xn--pple-43d.com' },
      { name: 'no Punycode', args: ['xn--a.example'], expected: 'xn--a.example' },
    ]);
    await checkRows('/src/text.js', 'safeWebUrl', [
      { name: 'https', args: ['https://example.com/a?b=1'], expected: 'https://example.com/a?b=1' },
      { name: 'http', args: [' http://example.com '], expected: 'http://example.com/' },
      { name: 'script', args: ['javascript:alert(1)'], expected: null },
      { name: 'file', args: ['file:///etc/passwd'], expected: null },
      { name: 'credentials', args: ['https://user:secret@example.com/'], expected: null },
      { name: 'relative', args: ['/path'], expected: null },
      { name: 'not text', args: [42], expected: null },
    ]);
  });

  test('icons are decorative unless they carry a state label', async () => {
    const icons = await page.evaluate(async () => {
      const { icon } = await import(window.__tovikAssets['/src/icons.js']);
      const read = (markup) => {
        const holder = document.createElement('div');
        holder.innerHTML = markup;
        const svg = holder.querySelector('svg');
        return svg && [svg.getAttribute('aria-hidden'), svg.getAttribute('aria-label')];
      };
      return {
        alert: read(icon('alert', { labelled: true })),
        check: read(icon('check', { labelled: true })),
        clock: read(icon('clock', { labelled: true })),
        home: read(icon('home', { labelled: true })),
        plainCheck: read(icon('check')),
        unknown: icon('nothing'),
      };
    });
    assert.deepEqual(icons, {
      alert: [null, 'Needs attention'],
      check: [null, 'Done'],
      clock: [null, 'Waiting'],
      home: ['true', null],
      plainCheck: ['true', null],
      unknown: '',
    });
  });
});
