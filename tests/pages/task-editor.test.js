// The advanced task editor against the real dispatcher: building a custom task from
// Home, adding the websites it opens, editing a task whose schedule the person never
// touches, and an untouched save of a task that needs attention, which keeps its state.
//
// With TOVIK_SCREENSHOT_DIR set, the editor of a saved task with a website just added is
// photographed at the desktop window's two sizes.

import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { focusNow, invokeElsewhere, openTaskPage, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';
import { reportRunPages } from './pane-reports.js';

// Presses Save in the open editor and waits for that save: the notice of an earlier save may
// still show, so the save is known by the answer to its own call, then by its notice.
async function saveEditor(page) {
  const before = await page.evaluate(() => window.__tovikTest.calls.filter((c) => c.cmd === 'save_worker').length);
  await page.click('[data-editor-save]');
  await page.waitForFunction(
    (count) => {
      const saves = window.__tovikTest.calls.filter((c) => c.cmd === 'save_worker');
      return saves.length > count && saves.at(-1).reply !== undefined;
    },
    {},
    before,
  );
  await page.waitForFunction(() => document.getElementById('notice').textContent === 'Task updated.');
}

const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

async function booted() {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(page);
  return { page, problems };
}

// The editor of a new custom task, opened from the creator's entry page.
async function customTaskEditor() {
  const { page, problems } = await booted();
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create'));
  await page.waitForSelector('#page [data-build-custom-task]');
  await page.click('#page [data-build-custom-task]');
  await page.waitForSelector('#worker-editor[open]');
  // The opening gives the name its first focus a moment after the sheet opens, and that
  // focus scrolls the sheet to the name: a click aimed at a control further down before
  // then lands wherever the scroll has moved it, or finds it out of view.
  await page.waitForFunction(() => document.activeElement?.name === 'name');
  return { page, problems };
}

test('a custom task built from Home is saved as a draft with its actions', async () => {
  const { page, problems } = await booted();
  await page.click('[data-build-custom-task]');
  await page.waitForSelector('#worker-editor[open]');
  assert.equal(await text(page, '#worker-editor-title'), 'Build a custom task');
  await page.waitForFunction(() => document.activeElement?.name === 'name');
  await page.click('[data-editor-save]');
  assert.equal(await text(page, '#editor-error'), 'Give this task a name.');

  await page.type('#worker-editor [name="name"]', 'Price <check>');
  await page.type('#worker-editor [name="purpose"]', 'Read the price');
  await page.type('[data-editor-action-field="0"][data-key="url"]', 'https://example.com/item');
  await page.click('[data-editor-add-action]');
  await page.waitForSelector('#step-picker[open] [data-picker-type="wait"]');
  assert.equal(await text(page, '#step-picker-title'), 'Add an action');
  await page.click('[data-picker-type="wait"]');
  // The new action's label takes the focus once the picker has closed.
  await page.waitForFunction(() => document.activeElement?.dataset.editorActionLabel === '1');
  assert.equal(await page.$eval('[data-editor-action-label="1"]', (input) => input.value), 'Wait for the page');
  await page.$eval('[data-editor-action-field="1"][data-key="milliseconds"]', (input) => {
    input.value = '200000';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.click('[data-editor-save]');
  assert.equal(await text(page, '#editor-error'), 'Choose a valid value for milliseconds (0 to 120,000).');
  await page.$eval('[data-editor-action-field="1"][data-key="milliseconds"]', (input) => {
    input.value = '1500';
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
  await page.click('[data-editor-save]');
  await page.waitForSelector('#page [data-view="worker"] .task-head');
  assert.equal(await text(page, '#notice'), 'Draft created. Review and test its actions from the task plan.');
  assert.equal(await text(page, '#page h1'), 'Price <check>');
  const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
  const stored = (await fixture.host.invoke('get_worker', { id })).ok;
  assert.equal(stored.worker.status, 'draft');
  assert.deepEqual(stored.steps.map((s) => [s.stepType, s.label, JSON.parse(s.configJson)]), [
    ['open_page', 'Open the starting page', { url: 'https://example.com/item' }],
    ['wait', 'Wait for the page', { milliseconds: 1500 }],
  ]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a website added to the actions is checked with the actions and saved with them', async () => {
  const { page, problems } = await customTaskEditor();
  await page.type('#worker-editor [name="name"]', 'Price watch');
  await page.type('#worker-editor [name="purpose"]', 'Compare two shops');
  await page.type('[data-editor-action-field="0"][data-key="url"]', 'https://example.com/item');
  assert.equal(await text(page, '[data-editor-add-website]'), '+ Add website');

  // The button works from the keyboard, and the new website's address takes the focus.
  await focusNow(page, '[data-editor-add-website]');
  await page.keyboard.press('Enter');
  const address = '[data-editor-action-field="1"][data-key="url"]';
  await page.waitForFunction((wanted) => document.activeElement?.matches(wanted), {}, address);
  assert.equal(await page.$eval('[data-editor-action-type="1"]', (select) => select.value), 'open_page');
  assert.equal(await page.$eval('[data-editor-action-label="1"]', (input) => input.value), 'Open a website');
  assert.equal(await page.$eval('#worker-editor [name="name"]', (input) => input.value), 'Price watch');

  const refused = [
    { name: 'no scheme', address: 'shop.example.org/prices', sentence: 'Open a website: enter the actual starting page, including https:// or http://.' },
    { name: 'not a web page', address: 'ftp://shop.example.org/prices', sentence: 'Open a website: enter the actual starting page, including https:// or http://.' },
    {
      name: 'sign-in details',
      address: 'https://me:secret@shop.example.org/',
      sentence: 'Open a website: use a page address without a username or password. Sign in through a website connection instead.',
    },
  ];
  for (const c of refused) {
    await page.$eval(address, (input, value) => {
      input.value = value;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, c.address);
    await page.click('[data-editor-save]');
    assert.equal(await text(page, '#editor-error'), c.sentence, c.name);
    assert.equal(await page.$eval('#worker-editor', (d) => d.open), true, c.name);
    assert.equal(await page.$eval(address, (input) => input.value), c.address, c.name);
  }
  assert.equal((await page.evaluate(() => window.__tovikTest.calls)).filter((c) => c.cmd === 'save_worker').length, 0);

  await page.$eval(address, (input) => (input.value = ''));
  await page.type(address, 'https://shop.example.org/prices');
  await page.click('[data-editor-save]');
  await page.waitForSelector('#page [data-view="worker"] .task-head');
  assert.equal(await text(page, '#notice'), 'Draft created. Review and test its actions from the task plan.');
  const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
  const saved = [
    ['open_page', 'Open the starting page', { url: 'https://example.com/item' }],
    ['open_page', 'Open a website', { url: 'https://shop.example.org/prices' }],
  ];
  const stored = (await fixture.host.invoke('get_worker', { id })).ok;
  assert.deepEqual(stored.steps.map((s) => [s.stepType, s.label, JSON.parse(s.configJson)]), saved);
  assert.deepEqual(problems, []);
  await page.close();

  // A page loaded afresh shows the saved website in the editor; adding another to a saved
  // task warns that saving rebuilds its workflow.
  const again = await openTaskPage(fixture, id, { ready: '.task-head [data-edit-worker]' });
  await again.page.click('.task-head [data-edit-worker]');
  await again.page.waitForSelector('#worker-editor[open]');
  const shown = await again.page.$$eval('#worker-editor .editor-action', (rows) =>
    rows.map((row) => [row.querySelector('[data-editor-action-label]').value, row.querySelector('[data-key="url"]')?.value]),
  );
  assert.deepEqual(shown, saved.map(([, label, settings]) => [label, settings.url]));
  assert.equal(await again.page.$eval('[data-editor-warning]', (p) => p.hidden), true);
  await again.page.click('#worker-editor .disclose > summary');
  await again.page.click('[data-editor-add-website]');
  await again.page.waitForFunction(() => document.activeElement?.matches('[data-editor-action-field="2"][data-key="url"]'));
  assert.equal(await again.page.$eval('[data-editor-warning]', (p) => p.hidden), false);
  await again.page.type('[data-editor-action-field="2"][data-key="url"]', 'https://third.example.net/');
  for (const [width, height] of [[1440, 940], [1100, 760]]) {
    await again.page.setViewport({ width, height });
    await again.page.$eval('[data-editor-add-website]', (button) => button.scrollIntoView({ block: 'center' }));
    if (pictures) await again.page.screenshot({ path: path.join(pictures, `task-editor-website-${width}x${height}.png`) });
    const [add, website] = await again.page.$$eval('[data-editor-add-action], [data-editor-add-website]', (buttons) =>
      buttons.map((button) => button.getBoundingClientRect().toJSON()),
    );
    assert.ok(Math.abs(add.top - website.top) < 1 && website.left > add.right, `${width}x${height}: the two add buttons share a row`);
  }
  assert.deepEqual(again.problems, []);
  await again.page.close();
});

test('choosing another type for an action gives it that type’s label unless the person named it', async () => {
  const { page, problems } = await customTaskEditor();
  await page.click('[data-editor-add-action]');
  await page.waitForSelector('#step-picker[open] [data-picker-type="wait"]');
  await page.click('[data-picker-type="wait"]');
  await page.waitForFunction(() => document.activeElement?.dataset.editorActionLabel === '1');
  await page.keyboard.press('End');
  await page.keyboard.type(' to settle');
  const label = (index) => page.$eval(`[data-editor-action-label="${index}"]`, (input) => input.value);
  const choose = (index, type) =>
    page.$eval(`[data-editor-action-type="${index}"]`, (select, value) => {
      select.value = value;
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, type);
  const cases = [
    { name: 'the starting action, never renamed', index: 0, type: 'wait', label: 'Wait for the page' },
    { name: 'the same action again', index: 0, type: 'scroll', label: 'Move through a page' },
    { name: 'an action the person renamed', index: 1, type: 'scroll', label: 'Wait for the page to settle' },
  ];
  for (const c of cases) {
    await choose(c.index, c.type);
    assert.equal(await label(c.index), c.label, c.name);
  }
  assert.deepEqual(problems, []);
  await page.close();
});

// Each saved schedule as the editor shows it, and saved again unchanged: a custom one is
// offered to be kept; the creator's "Every weekday" and "Every day" show as those choices.
// The summary keeps the capitals of day names and of AM.
const untouchedSchedules = [
  {
    name: 'Monthly',
    config: { timezone: 'UTC', rules: [{ frequency: 'monthly_date', day: 3, times: ['07:15'] }] },
    choice: 'Keep saved custom schedule',
    offersKeep: true,
    summary: /^Runs monthly on day 3 at 7:15 AM \(/,
  },
  {
    name: 'Weekdays',
    config: { timezone: 'UTC', rules: [{ frequency: 'weekly', weekdays: [1, 2, 3, 4, 5], times: ['09:00'] }] },
    choice: 'Every weekday',
    offersKeep: false,
    summary: /^Runs Monday, Tuesday, Wednesday, Thursday, Friday at 9:00 AM \(/,
  },
  {
    name: 'Daily',
    config: { timezone: 'UTC', rules: [{ frequency: 'interval', every: 1, unit: 'days', anchorDate: '2027-01-01', times: ['09:00'] }] },
    choice: 'Every day',
    offersKeep: false,
    summary: /^Runs every day at 9:00 AM \(/,
  },
];

test('saving a task whose schedule was never touched sends its saved schedule unchanged', async () => {
  for (const row of untouchedSchedules) {
    const scheduleConfig = JSON.stringify(row.config);
    const saved = await fixture.host.invoke('save_worker', {
      input: {
        name: row.name,
        purpose: 'Check on a schedule',
        status: 'active',
        scheduleType: 'recurrence',
        scheduleConfig,
        steps: [{ stepType: 'open_page', label: 'Open the page', configJson: '{"url":"https://example.com/"}', isEnabled: true }],
      },
    });
    const id = saved.ok.worker.id;
    const { page } = await booted();
    await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId }), id);
    await page.waitForSelector('.task-head [data-edit-worker]');
    await page.click('.task-head [data-edit-worker]');
    await page.waitForSelector('#worker-editor[open]');
    assert.equal(await text(page, '#worker-editor-title'), 'Edit technical actions', row.name);
    assert.equal(await page.$eval('[data-editor-schedule="type"]', (s) => s.selectedOptions[0].textContent), row.choice, row.name);
    const offered = await page.$$eval('[data-editor-schedule="type"] option', (all) => all.map((o) => o.textContent));
    assert.equal(offered.includes('Keep saved custom schedule'), row.offersKeep, row.name);
    assert.match(await text(page, '[data-editor-schedule-summary]'), row.summary, row.name);
    await picture(page, `task-editor-schedule-${row.name.toLowerCase()}`);
    await page.$eval('#worker-editor [name="name"]', (input) => {
      input.value += ' check';
    });
    await saveEditor(page);
    const stored = (await fixture.host.invoke('get_worker', { id })).ok.worker;
    assert.equal(stored.name, `${row.name} check`, row.name);
    assert.equal(stored.scheduleType, 'recurrence', row.name);
    assert.deepEqual(JSON.parse(stored.scheduleConfig), row.config, row.name);
    const sent = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker').args.input);
    assert.equal(sent.scheduleConfig, scheduleConfig, row.name);
    await page.close();
  }
});

// A task of one action saved through the commands, and its page with the editor's control.
async function savedTaskPage(name, { stepType, label, settings }) {
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name,
      purpose: 'Checks the editor',
      status: 'active',
      scheduleType: 'manual',
      steps: [{ stepType, label, configJson: JSON.stringify(settings), isEnabled: true }],
    },
  });
  const id = saved.ok.worker.id;
  return { id, ...(await openTaskPage(fixture, id, { ready: '.task-head [data-edit-worker]' })) };
}

test('saving the editor unchanged keeps the website session that a run made after the page opened', async () => {
  const start = 'https://shop.example.org/';
  const { id, page, problems } = await savedTaskPage('Shop visit', { stepType: 'open_page', label: 'Open the shop', settings: { url: start } });

  // The task's first run makes its browser profile, after the page read the profiles.
  const started = (await fixture.host.invoke('start_live_worker', { id })).ok;
  const { browserProfileId } = (await fixture.host.invoke('get_worker', { id })).ok.worker;
  assert.ok(browserProfileId, 'the run gave the task a profile');
  await reportRunPages(fixture.host, started, browserProfileId, start, start);
  let run = started.runs[0];
  for (let tries = 0; tries < 400 && run.status !== 'completed'; tries += 1) {
    await new Promise((resolve) => setTimeout(resolve, 25));
    run = (await fixture.host.invoke('get_worker', { id })).ok.runs[0];
  }
  assert.equal(run.status, 'completed', run.errorSummary);
  const profile = (await fixture.host.invoke('list_browser_profiles')).ok.find((p) => p.id === browserProfileId);

  await page.click('.task-head [data-edit-worker]');
  await page.waitForSelector('#worker-editor[open]');
  const connection = await page.$eval('#worker-editor [name="browserProfileId"]', (select) => [select.value, select.selectedOptions[0].textContent]);
  assert.deepEqual(connection, [browserProfileId, `${profile.siteName} — ${profile.name}`]);
  await picture(page, 'task-editor-run-session');
  await saveEditor(page);
  assert.equal((await fixture.host.invoke('get_worker', { id })).ok.worker.browserProfileId, browserProfileId);
  const sent = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker').args.input.browserProfileId);
  assert.equal(sent, browserProfileId);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a save over a rename made by another process is refused with a way to reload, and the reloaded editor saves', async () => {
  const { id, page, problems } = await savedTaskPage('Harbour watch', {
    stepType: 'open_page',
    label: 'Open the harbour page',
    settings: { url: 'https://harbour.example.org/' },
  });
  await page.click('.task-head [data-edit-worker]');
  await page.waitForSelector('#worker-editor[open]');

  // Another process renames the task while the editor is open.
  const stored = (await fixture.host.invoke('get_worker', { id })).ok;
  await invokeElsewhere(fixture.host, 'save_worker', {
    input: {
      id,
      name: 'Harbour watch (renamed)',
      purpose: stored.worker.purpose,
      scheduleType: stored.worker.scheduleType,
      steps: stored.steps.map(({ id: stepId, stepType, label, configJson, isEnabled }) => ({ id: stepId, stepType, label, configJson, isEnabled })),
    },
  });

  await page.$eval('#worker-editor [name="purpose"]', (input) => {
    input.value = 'Typed after the rename';
  });
  await page.click('[data-editor-save]');
  await page.waitForSelector('[data-editor-reload]');
  assert.equal(
    await text(page, '#editor-error'),
    'This task was changed elsewhere after you opened it. Reload it to see the current settings, then make your changes again.',
  );
  assert.equal(await page.evaluate(() => document.activeElement?.dataset.editorReload !== undefined), true);
  await picture(page, 'task-editor-stale-save');
  let now = (await fixture.host.invoke('get_worker', { id })).ok.worker;
  assert.deepEqual([now.name, now.purpose], ['Harbour watch (renamed)', 'Checks the editor']);

  await page.click('[data-editor-reload]');
  await page.waitForFunction(() => document.querySelector('#worker-editor [name="name"]')?.value === 'Harbour watch (renamed)');
  assert.equal(await page.$('[data-editor-reload]'), null);
  assert.equal(await text(page, '#editor-error'), '');
  await page.$eval('#worker-editor [name="purpose"]', (input) => {
    input.value = 'Typed after reloading';
  });
  await saveEditor(page);
  now = (await fixture.host.invoke('get_worker', { id })).ok.worker;
  assert.deepEqual([now.name, now.purpose], ['Harbour watch (renamed)', 'Typed after reloading']);
  assert.deepEqual(problems, []);
  await page.close();
});

test('a save over a task deleted or given another session elsewhere is refused and changes nothing', async () => {
  const profile = (await fixture.host.invoke('save_browser_profile', {
    input: { id: null, siteName: 'Harbour', name: 'Chosen elsewhere', startUrl: 'https://harbour.example.org/login' },
  })).ok;
  const asStored = async (id) => {
    const { worker, steps } = (await fixture.host.invoke('get_worker', { id })).ok;
    return {
      id,
      name: worker.name,
      purpose: worker.purpose,
      scheduleType: worker.scheduleType,
      steps: steps.map(({ id: stepId, stepType, label, configJson, isEnabled }) => ({ id: stepId, stepType, label, configJson, isEnabled })),
    };
  };
  const cases = [
    {
      name: 'deleted elsewhere',
      elsewhere: (id) => invokeElsewhere(fixture.host, 'delete_worker', { id }),
      refusal: 'This task was deleted elsewhere after you opened it, so your changes were not saved.',
      reload: false,
      after: async (id) => assert.equal((await fixture.host.invoke('get_worker', { id })).ok, undefined, 'the task stays deleted'),
    },
    {
      name: 'a session chosen elsewhere',
      elsewhere: async (id) => invokeElsewhere(fixture.host, 'save_worker', { input: { ...(await asStored(id)), browserProfileId: profile.id } }),
      refusal: 'This task was changed elsewhere after you opened it. Reload it to see the current settings, then make your changes again.',
      reload: true,
      after: async (id) => assert.equal((await fixture.host.invoke('get_worker', { id })).ok.worker.browserProfileId, profile.id),
    },
  ];
  for (const c of cases) {
    const { id, page, problems } = await savedTaskPage(`Harbour ${c.name}`, {
      stepType: 'open_page',
      label: 'Open the harbour page',
      settings: { url: 'https://harbour.example.org/' },
    });
    await page.click('.task-head [data-edit-worker]');
    await page.waitForSelector('#worker-editor[open]');
    await c.elsewhere(id);
    await page.$eval('#worker-editor [name="purpose"]', (input) => {
      input.value = 'Typed after the change elsewhere';
    });
    await page.click('[data-editor-save]');
    await page.waitForFunction(() => document.getElementById('editor-error')?.textContent !== '');
    assert.equal(await text(page, '#editor-error'), c.refusal, c.name);
    assert.equal((await page.$('[data-editor-reload]')) !== null, c.reload, c.name);
    await c.after(id);
    const workers = (await fixture.host.invoke('list_workers', { status: null })).ok ?? [];
    assert.equal(workers.filter((worker) => worker.purpose === 'Typed after the change elsewhere').length, 0, c.name);
    if (!c.reload) await picture(page, 'task-editor-deleted-save');
    assert.deepEqual(problems, [], c.name);
    await page.close();
  }
});

test('a Provide items action keeps its records: a switch that would lose them is refused, and typed items outlast a redraw', async () => {
  const lots = [{ title: 'Lot 7', price: 120 }];
  const { id, page, problems } = await savedTaskPage('Lots', { stepType: 'create_items', label: 'My lots', settings: { items: lots } });
  await page.click('.task-head [data-edit-worker]');
  await page.waitForSelector('#worker-editor[open]');
  await page.click('#worker-editor .disclose > summary');
  const field = (index) =>
    page.$eval(`#worker-editor [data-provided-items="${index}"]`, (set) => ({
      format: set.querySelector('[data-provided-items-format]:checked').value,
      text: set.querySelector('[data-provided-items-text]').value,
      error: set.querySelector('[data-provided-items-error]').textContent,
    }));
  const type = (index, value) =>
    page.$eval(`#worker-editor [data-provided-items="${index}"] [data-provided-items-text]`, (area, next) => {
      area.value = next;
      area.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
  const opened = await field(0);
  assert.deepEqual(JSON.parse(opened.text), lots);
  assert.equal(opened.format, 'json');
  await page.click('#worker-editor [data-provided-items="0"] [data-provided-items-format][value="text"]');
  assert.deepEqual(await field(0), { ...opened, error: 'These items need the structured format to preserve their values.' });
  await page.$eval('#worker-editor [data-provided-items="0"]', (set) => set.scrollIntoView({ block: 'center' }));
  await picture(page, 'task-editor-provided-items');

  const more = [...lots, { title: 'Lot 8', price: 95 }];
  await type(0, JSON.stringify(more));
  await page.click('[data-editor-add-action]');
  await page.waitForSelector('#step-picker[open] [data-picker-type="create_items"]');
  await page.click('[data-picker-type="create_items"]');
  await page.waitForSelector('#worker-editor [data-provided-items="1"]');
  assert.equal((await field(0)).text, JSON.stringify(more), 'the typed records outlast the redraw');
  await type(1, 'alpha\n beta \n');
  await saveEditor(page);
  const stored = (await fixture.host.invoke('get_worker', { id })).ok.steps.map((step) => JSON.parse(step.configJson).items);
  assert.deepEqual(stored, [more, ['alpha', 'beta']]);
  assert.deepEqual(problems, []);
  await page.close();
});

test('an agent’s draft is checked, refused with its sentences, and handed to the task editor', async () => {
  const { page, problems } = await booted();
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create'));
  await page.waitForSelector('[data-open-agent-draft]');
  await page.click('[data-open-agent-draft]');
  await page.waitForSelector('#agent-draft-dialog[open]');
  assert.equal(await text(page, '#agent-draft-title'), 'Review a workflow draft');
  await page.waitForFunction(() => document.activeElement?.matches('[data-agent-draft-text]'));

  // A file over 64 KiB is refused before it is read.
  const fs = await import('node:fs');
  const os = await import('node:os');
  const path = await import('node:path');
  const big = path.join(os.tmpdir(), `tovik-draft-${process.pid}.json`);
  fs.writeFileSync(big, 'x'.repeat(65537));
  try {
    const input = await page.$('[data-agent-draft-file]');
    await input.uploadFile(big);
    await page.waitForFunction(() => document.querySelector('[data-agent-draft-error]').textContent !== '');
    assert.equal(await text(page, '[data-agent-draft-error]'), 'Choose a draft file no larger than 64 KiB.');
    assert.equal(await page.$eval('[data-agent-draft-text]', (area) => area.value), '');
  } finally {
    fs.rmSync(big, { force: true });
  }

  const draft = (selector) =>
    JSON.stringify({
      format: 'tovik.page-reader.v1',
      reader: { name: 'Jobs', purpose: 'Collect jobs', pages: [{ url: 'https://example.com/jobs', collect: 'links', selector, limit: 20 }] },
    });
  const cases = [
    ['{"format":"other"}', 'Use the complete page-reader or list-workflow JSON returned by your agent.'],
    [draft('a..job'), 'Collect links from source 1 needs a valid CSS selector.'],
  ];
  for (const [document, sentence] of cases) {
    await page.$eval('[data-agent-draft-text]', (area, value) => (area.value = value), document);
    await page.click('[data-agent-draft-review]');
    await page.waitForFunction((expected) => document.querySelector('[data-agent-draft-error]').textContent === expected, {}, sentence);
  }

  await page.$eval('[data-agent-draft-text]', (area, value) => (area.value = value), draft('a.job'));
  await page.click('[data-agent-draft-review]');
  await page.waitForSelector('#worker-editor[open]');
  assert.equal(await page.$eval('#agent-draft-dialog', (d) => d.open), false);
  assert.equal(await text(page, '#worker-editor-title'), 'Review your agent’s task');
  assert.equal(await page.$eval('#worker-editor [name="name"]', (input) => input.value), 'Jobs');
  assert.equal(await page.$eval('#worker-editor [name="purpose"]', (input) => input.value), 'Collect jobs');
  const labels = await page.$$eval('[data-editor-action-label]', (inputs) => inputs.map((input) => input.value));
  assert.equal(labels[0], 'Open source 1 · example.com');
  assert.ok(labels.includes('Collect links from source 1'));
  await page.click('[data-editor-save]');
  await page.waitForSelector('#page [data-view="worker"] .task-head');
  const id = await page.evaluate(async () => (await import(window.__tovikAssets['/src/shell.js'])).state.routeOptions.id);
  const stored = (await fixture.host.invoke('get_worker', { id })).ok;
  assert.equal(stored.worker.name, 'Jobs');
  assert.equal(stored.steps[1].stepType, 'extract_links');
  assert.equal(JSON.parse(stored.steps[1].configJson).selector, 'a.job');
  assert.deepEqual(problems, []);
  await page.close();
});

test('a manual workflow is checked before it is saved', async () => {
  const { page } = await booted();
  const outcomes = await page.evaluate(async () => {
    const { validateManualWorkflow, mergeManualActionConfig, manualActionsChanged } = await import(window.__tovikAssets['/src/plan/node-test-config.js']);
    const action = (stepType, label, settings, id = null) => ({ id, stepType, label, configJson: JSON.stringify(settings), isEnabled: true });
    const check = (steps, saved = []) => {
      try {
        validateManualWorkflow(steps, saved);
        return 'ok';
      } catch (failure) {
        return failure.message;
      }
    };
    const emptyFilter = action('filter_items', 'Keep', { rules: [{ field: 'title', operator: 'contains', value: '' }] }, 's1');
    return {
      none: check([]),
      unlabelled: check([action('wait', ' ', {})]),
      credentials: check([action('open_page', 'Open', { url: 'https://me:secret@example.com/' })]),
      noScheme: check([action('open_page', 'Open', { url: 'example.com' })]),
      duplicateChoices: check([action('ask_question', 'Ask', { question: 'Which?', answerType: 'single_choice', choices: ['a', 'a'] })]),
      unchangedFilter: check([emptyFilter], [emptyFilter]),
      changedFilter: check([emptyFilter], []),
      clearedNumber: mergeManualActionConfig('{"milliseconds":500,"note":"x"}', [{ key: 'milliseconds', value: '', type: 'number' }]),
      badNumber: (() => {
        try {
          return mergeManualActionConfig('{}', [{ key: 'amount', value: 'ten', type: 'number' }]);
        } catch (failure) {
          return failure.message;
        }
      })(),
      keyOrder: manualActionsChanged([action('wait', 'W', { a: 1, b: 2 })], [{ ...action('wait', 'W', {}), configJson: '{"b":2,"a":1}' }]),
    };
  });
  assert.deepEqual(outcomes, {
    none: 'Add at least one action before saving this task.',
    unlabelled: 'Give action 1 a readable label.',
    credentials: 'Open: use a page address without a username or password. Sign in through a website connection instead.',
    noScheme: 'Open: enter the actual starting page, including https:// or http://.',
    duplicateChoices: 'Ask: enter between one and 64 distinct choices, one per line.',
    unchangedFilter: 'ok',
    changedFilter: 'Keep: complete each filter rule and use between one and fifty rules.',
    clearedNumber: '{"note":"x"}',
    badNumber: 'Enter a valid number for this action.',
    keyOrder: false,
  });
  await page.close();
});

test('an untouched save of a task that needs attention keeps its status and its missing next run', async () => {
  // A daily task whose second step adds up a detail its items lack: its run fails there,
  // and the task waits for the person with no next run.
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Price sum',
      purpose: 'Adds prices',
      status: 'active',
      scheduleType: 'daily',
      scheduleConfig: JSON.stringify({ time: '09:00' }),
      steps: [
        { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}', isEnabled: true },
        { stepType: 'aggregate_items', label: 'Add up', configJson: '{"calculation":"sum","field":"price"}', isEnabled: true },
      ],
    },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const id = saved.ok.worker.id;
  assert.ok(saved.ok.worker.nextRunAt, 'an active daily task has a next run');
  assert.ok((await fixture.host.invoke('start_live_worker', { id })).ok);
  let worker;
  for (let i = 0; i < 400; i += 1) {
    worker = (await fixture.host.invoke('get_worker', { id })).ok.worker;
    if (worker.status === 'needs_attention') break;
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
  assert.equal(worker.status, 'needs_attention');
  assert.equal(worker.nextRunAt ?? null, null);

  const { page, problems } = await openTaskPage(fixture, id, { ready: '.task-head [data-edit-worker]' });
  await page.click('.task-head [data-edit-worker]');
  await page.waitForSelector('#worker-editor[open]');
  const shown = await page.$eval('#worker-editor [name="status"]', (select) => [select.value, select.selectedOptions[0].textContent]);
  assert.deepEqual(shown, ['needs_attention', 'Needs attention']);
  await picture(page, 'task-editor-needs-attention');
  await saveEditor(page);
  const after = (await fixture.host.invoke('get_worker', { id })).ok.worker;
  assert.equal(after.status, 'needs_attention');
  assert.equal(after.nextRunAt ?? null, null);

  // Choosing Active is what re-arms it.
  await page.waitForSelector('.task-head [data-edit-worker]');
  await page.click('.task-head [data-edit-worker]');
  await page.waitForSelector('#worker-editor[open]');
  await page.select('#worker-editor [name="status"]', 'active');
  await saveEditor(page);
  const armed = (await fixture.host.invoke('get_worker', { id })).ok.worker;
  assert.equal(armed.status, 'active');
  assert.ok(armed.nextRunAt, 'an active daily task has a next run');
  assert.deepEqual(problems, []);
  await page.close();
});
