import { openWorkspace, pageFixture, waitForBoot } from './harness.js';
const fixture = await pageFixture();
const steps = [
  { stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"},{"title":"B"}]}' },
  { stepType: 'limit_items', label: 'Keep one', configJson: '{"maximum":1}' },
];
try {
  const saved = await fixture.host.invoke('save_worker', { input: { name: 'Lister', purpose: 'Works locally', scheduleType: 'manual', steps } });
  const id = saved.ok.worker.id;
  for (const [w, h] of [[1440, 940], [1100, 760]]) {
    const { page, problems } = await openWorkspace(fixture.browser, fixture.host, { beforeLoad: (p) => p.setViewport({ width: w, height: h }) });
    await waitForBoot(page);
    await page.evaluate(async (taskId) => (await import(window.__tovikAssets['/src/main.js'])).navigate('worker', { id: taskId }), id);
    await page.waitForSelector('#page [data-view="worker"] .task-head');
    await page.click('.options-menu summary');
    await page.click('[data-task-callable-open]');
    await page.waitForSelector('#task-callable-dialog [data-task-callable="prepare"]');
    await page.screenshot({ path: `/tmp/c_open_${w}.png` });
    await page.click('[data-task-callable="prepare"]');
    await page.waitForSelector('[data-callable-action="add-port"][data-callable-side="input"]');
    await page.click('[data-callable-action="add-port"][data-callable-side="input"]');
    await page.waitForSelector('[data-callable-port="input-0"]');
    await page.click('[data-callable-action="add-port"][data-callable-side="output"]');
    await page.waitForSelector('[data-callable-port="output-0"]');
    await page.screenshot({ path: `/tmp/c_draft_${w}.png` });
    await page.click('[data-task-callable="review"]');
    await page.waitForSelector('[data-callable-review], .callable-error');
    await page.evaluate(() => document.querySelector('[data-callable-review], .callable-error').scrollIntoView());
    await page.screenshot({ path: `/tmp/c_review_${w}.png` });
    const acc = await page.$('[data-task-callable="accept"]');
    if (acc) {
      await acc.click();
      await page.waitForSelector('[data-task-callable="publish"]:not(:disabled)');
      await page.click('[data-task-callable="publish"]');
      await page.waitForFunction(() => document.querySelector('#task-callable-dialog').textContent.includes('saved on this device'));
      await page.evaluate(() => document.querySelector('[data-callable-body]').scrollTop = 0);
      await page.screenshot({ path: `/tmp/c_saved_${w}.png` });
    }
    console.log(problems.join('\n'));
    await page.close();
  }
} finally {
  await fixture.close();
}
