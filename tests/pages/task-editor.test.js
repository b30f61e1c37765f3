// The advanced task editor against the real dispatcher: building a custom task from
// Home, and editing a task whose schedule the person never touches.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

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

test('choosing another type for an action gives it that type’s label unless the person named it', async () => {
  const { page, problems } = await booted();
  await page.evaluate(async () => (await import(window.__tovikAssets['/src/main.js'])).navigate('create'));
  await page.waitForSelector('#page [data-build-custom-task]');
  await page.click('#page [data-build-custom-task]');
  await page.waitForSelector('#worker-editor[open]');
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

test('saving a task whose schedule was never touched sends its custom schedule unchanged', async () => {
  const scheduleConfig = JSON.stringify({ timezone: 'UTC', rules: [{ frequency: 'monthly_date', day: 3, times: ['07:15'] }] });
  const saved = await fixture.host.invoke('save_worker', {
    input: {
      name: 'Monthly',
      purpose: 'Check once a month',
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
  assert.equal(await text(page, '#worker-editor-title'), 'Edit technical actions');
  assert.equal(await page.$eval('[data-editor-schedule="type"]', (s) => s.selectedOptions[0].textContent), 'Keep saved custom schedule');
  await page.$eval('#worker-editor [name="name"]', (input) => {
    input.value = 'Monthly check';
  });
  await page.click('[data-editor-save]');
  await page.waitForFunction(() => document.getElementById('notice').textContent === 'Task updated.');
  const stored = (await fixture.host.invoke('get_worker', { id })).ok.worker;
  assert.equal(stored.name, 'Monthly check');
  assert.equal(stored.scheduleType, 'recurrence');
  assert.deepEqual(JSON.parse(stored.scheduleConfig), JSON.parse(scheduleConfig));
  const sent = await page.evaluate(() => window.__tovikTest.calls.find((c) => c.cmd === 'save_worker').args.input);
  assert.equal(sent.scheduleConfig, scheduleConfig);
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
