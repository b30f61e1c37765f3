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
