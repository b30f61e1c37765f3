// The workspace page in the smallest window the program allows (1,100 by 760): a long
// form in a dialog sheet keeps its actions in view, before and after its body scrolls.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openTaskPage, pageFixture } from './harness.js';

const smallest = { width: 1100, height: 760 };

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

function openTask(id) {
  return openTaskPage(fixture, id, { beforeLoad: (p) => p.setViewport(smallest) });
}

// Waits until the dialog sheet `selector` has risen into place: a click aimed at a control
// of a sheet still moving may land beside it, where a person would click once it stands.
function sheetRisen(page, selector) {
  return page.$eval(selector, (sheet) => Promise.all(sheet.getAnimations().map((animation) => animation.finished)));
}

// Where each of `selectors` stands: whether it lies inside the window and is the element
// found at its own centre (nothing covers it).
function reachable(page, selectors) {
  return page.evaluate((wanted) => {
    const found = {};
    for (const selector of wanted) {
      const control = document.querySelector(selector);
      const box = control.getBoundingClientRect();
      const inside = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth && box.height > 0;
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      found[selector] = inside && Boolean(hit && control.contains(hit));
    }
    return found;
  }, selectors);
}

test('the worker editor and the step builder keep their actions reachable in the smallest window', async () => {
  const steps = [{ stepType: 'open_page', label: 'Open the page', configJson: '{"url":"https://example.com/"}', isEnabled: true }];
  for (let index = 1; index <= 8; index += 1) {
    steps.push({ stepType: 'wait', label: `Wait ${index}`, configJson: '{"milliseconds":100}', isEnabled: true });
  }
  const saved = await fixture.host.invoke('save_worker', {
    input: { name: 'Long task', purpose: 'Waits a lot', status: 'active', scheduleType: 'manual', steps },
  });
  assert.ok(saved.ok, JSON.stringify(saved));
  const { page, problems } = await openTask(saved.ok.worker.id);

  const cases = [
    {
      name: 'worker editor',
      async open() {
        await page.click('.task-head [data-edit-worker]');
        await page.waitForSelector('#worker-editor[open]');
        await sheetRisen(page, '#worker-editor');
        await page.click('#worker-editor details.disclose > summary');
        await page.waitForSelector('#worker-editor [data-editor-action-label="8"]');
      },
      dialog: '#worker-editor',
      actions: ['#worker-editor [data-editor-save]', '#worker-editor [data-editor-cancel]'],
      close: '#worker-editor [data-editor-cancel]',
    },
    {
      name: 'step builder in Configure',
      async open() {
        await page.click('.plan-insert');
        await page.waitForSelector('[data-plan-custom-builder]');
        await page.click('[data-plan-custom-builder]');
        await page.waitForSelector('#custom-node-dialog[open] [data-custom-mode="configure"]');
        await sheetRisen(page, '#custom-node-dialog');
        await page.click('[data-custom-mode="configure"]');
        await page.waitForSelector('#custom-node-dialog [data-custom-add]');
        await page.select('#custom-node-dialog [data-custom-function-select]', 'extract_links');
        await page.waitForSelector('#custom-node-dialog #node-field-collectionTimeoutMs');
      },
      dialog: '#custom-node-dialog',
      actions: ['#custom-node-dialog [data-custom-add]', '#custom-node-dialog [data-custom-cancel]'],
      close: '#custom-node-dialog [data-custom-cancel]',
    },
  ];
  for (const c of cases) {
    await c.open();
    const everywhere = c.actions.map(() => true);
    // The form is longer than the window, which is what the check is about.
    const length = await page.$eval(c.dialog, (dialog) =>
      ['.sheet-head', '.sheet-foot'].reduce((sum, part) => sum + dialog.querySelector(part).offsetHeight, dialog.querySelector('.sheet-body').scrollHeight),
    );
    assert.ok(length > smallest.height, `${c.name}: the form is ${length} pixels long`);
    assert.deepEqual(Object.values(await reachable(page, c.actions)), everywhere, `${c.name} as it opens`);
    await page.$eval(`${c.dialog} .sheet-body`, (element) => {
      element.scrollTop = element.scrollHeight;
    });
    assert.deepEqual(Object.values(await reachable(page, c.actions)), everywhere, `${c.name} scrolled to its end`);
    await page.click(c.close);
    await page.waitForFunction((dialog) => !document.querySelector(`${dialog}[open]`), {}, c.dialog);
  }
  assert.deepEqual(problems, []);
  await page.close();
});
