// The dialog contract: opening through one function, stacking, Escape, focus on open and
// on close, and the confirmation built on it.

import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

// A dialog of the test's own with a field, a button that asks for a confirmation and a
// marked first focus; and an opener in the sidebar, which survives navigation.
beforeEach(async () => {
  await page.evaluate(async () => {
    // The close events of the previous test's dialogs move focus when they run, so they
    // must have run before this test focuses anything (see also the wait below).
    const closing = [...document.querySelectorAll('dialog[open]')].map((dialog) => {
      const closed = new Promise((resolve) => dialog.addEventListener('close', resolve, { once: true }));
      dialog.close();
      return closed;
    });
    await Promise.all(closing);
    document.getElementById('test-dialog')?.remove();
    document.getElementById('test-opener')?.remove();
    const dialog = document.createElement('dialog');
    dialog.id = 'test-dialog';
    dialog.className = 'sheet';
    dialog.innerHTML =
      '<input id="test-field"><button type="button" id="test-inner-opener">Ask</button>' +
      '<button type="button" id="test-first" data-initial-focus>First</button>';
    document.body.append(dialog);
    const opener = document.createElement('button');
    opener.type = 'button';
    opener.id = 'test-opener';
    opener.textContent = 'Open';
    document.querySelector('.sidebar').append(opener);
    window.__fieldKeys = [];
    dialog.querySelector('#test-field').addEventListener('keydown', (event) => {
      window.__fieldKeys.push(event.key);
    });
  });
  // A confirmation closed by the previous test may still have its close event queued;
  // the page makes the dialog inert again only once that event has run.
  await page.waitForFunction(
    () => !document.querySelector('dialog[open]') && document.getElementById('confirm-dialog').inert,
  );
});

function askConfirmation(options) {
  return page.evaluate(async (settings) => {
    const { confirmDialog } = await import(window.__tovikAssets['/src/dialogs.js']);
    const opener = settings.opener ? document.getElementById(settings.opener) : undefined;
    window.__answers = window.__answers ?? [];
    const index = window.__answers.push(undefined) - 1;
    confirmDialog({ ...settings, opener }).then((answer) => {
      window.__answers[index] = answer;
    });
    return index;
  }, options);
}

function answerOf(index) {
  return page
    .waitForFunction((i) => window.__answers[i] !== undefined, {}, index)
    .then(() => page.evaluate((i) => window.__answers[i], index));
}

function focusedId() {
  return page.evaluate(() => document.activeElement?.id || document.activeElement?.tagName);
}

function waitForFocus(selector) {
  return page.waitForFunction((s) => document.activeElement?.matches(s), {}, selector);
}

describe('confirmation', () => {
  test('fills the dialog, focuses cancel, and answers true only for the confirm button', async () => {
    await page.focus('#test-opener');
    const index = await askConfirmation({
      eyebrow: 'Backups',
      title: 'Remove <b>this</b> saved backup?',
      body: 'This removes only the selected backup.',
      changes: ['Delete <i>one</i> file', 'Keep the others'],
      confirmLabel: 'Remove backup',
      tone: 'danger',
    });
    await waitForFocus('[data-confirm-cancel]');
    const shown = await page.$eval('#confirm-dialog', (dialog) => ({
      open: dialog.open,
      inert: dialog.inert,
      eyebrow: dialog.querySelector('[data-confirm-eyebrow]').textContent,
      title: dialog.querySelector('[data-confirm-title]').textContent,
      body: dialog.querySelector('[data-confirm-body]').textContent,
      changesShown: !dialog.querySelector('[data-confirm-changes]').hidden,
      changesOpen: dialog.querySelector('[data-confirm-changes]').open,
      summary: dialog.querySelector('[data-confirm-changes] summary').textContent,
      changes: [...dialog.querySelectorAll('[data-confirm-change-list] li')].map((li) => li.textContent),
      markup: dialog.querySelectorAll('b, i').length,
      accept: dialog.querySelector('[data-confirm-accept]').textContent,
      acceptClass: dialog.querySelector('[data-confirm-accept]').className,
    }));
    assert.deepEqual(shown, {
      open: true,
      inert: false,
      eyebrow: 'Backups',
      title: 'Remove <b>this</b> saved backup?',
      body: 'This removes only the selected backup.',
      changesShown: true,
      changesOpen: false,
      summary: 'Action changes',
      changes: ['Delete <i>one</i> file', 'Keep the others'],
      markup: 0,
      accept: 'Remove backup',
      acceptClass: 'btn btn-danger',
    });
    assert.equal(await page.$eval('#test-dialog', (dialog) => dialog.inert), true);

    await page.click('[data-confirm-accept]');
    assert.equal(await answerOf(index), true);
    await waitForFocus('#test-opener');
    // The browser gives focus back as the dialog closes; the page's own close handler,
    // which makes the dialog inert again, runs a task later.
    await page.waitForFunction(() => document.getElementById('confirm-dialog').inert);
    assert.equal(await focusedId(), 'test-opener');
  });

  test('defaults, and every other way out answers false', async () => {
    const cancelled = await askConfirmation({ opener: 'test-opener' });
    await waitForFocus('[data-confirm-cancel]');
    const defaults = await page.$eval('#confirm-dialog', (dialog) => [
      dialog.querySelector('[data-confirm-eyebrow]').textContent,
      dialog.querySelector('[data-confirm-title]').textContent,
      dialog.querySelector('[data-confirm-accept]').textContent,
      dialog.querySelector('[data-confirm-accept]').className,
      dialog.querySelector('[data-confirm-changes]').hidden,
    ]);
    assert.deepEqual(defaults, ['Please confirm', 'Are you sure?', 'Confirm', 'btn btn-primary', true]);
    await page.click('[data-confirm-cancel]');
    assert.equal(await answerOf(cancelled), false);

    const escaped = await askConfirmation({ opener: 'test-opener' });
    await waitForFocus('[data-confirm-cancel]');
    await page.keyboard.press('Escape');
    assert.equal(await answerOf(escaped), false);
    assert.equal(await page.$eval('#confirm-dialog', (dialog) => dialog.open), false);
    await waitForFocus('#test-opener');

    const replaced = await askConfirmation({ title: 'First question?' });
    const replacing = await askConfirmation({ title: 'Second question?' });
    assert.equal(await answerOf(replaced), false);
    assert.equal(await page.$eval('[data-confirm-title]', (title) => title.textContent), 'Second question?');
    await page.click('[data-confirm-accept]');
    assert.equal(await answerOf(replacing), true);
  });
});

describe('modal dialogs', () => {
  test('the native opening goes through the contract and takes the marked first focus', async () => {
    await page.focus('#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    const state = await page.$eval('#test-dialog', (dialog) => ({
      modal: dialog.matches(':modal'),
      inert: dialog.inert,
      hidden: dialog.getAttribute('aria-hidden'),
      confirmInert: document.getElementById('confirm-dialog').inert,
    }));
    assert.deepEqual(state, { modal: true, inert: false, hidden: null, confirmInert: true });

    // Opening again while open changes nothing.
    await page.evaluate(async () => {
      const { openModal } = await import(window.__tovikAssets['/src/dialogs.js']);
      openModal(document.getElementById('test-dialog'), document.body);
    });
    await page.keyboard.press('Escape');
    await waitForFocus('#test-opener');
    // The browser may give focus back before the dialog's close event runs.
    await page.waitForFunction(() => document.getElementById('test-dialog').inert === true);
  });

  test('Escape is caught before fields, keeps their values and closes only the topmost dialog', async () => {
    await page.focus('#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    await page.focus('#test-field');
    await page.keyboard.type('draft text');

    await page.focus('#test-inner-opener');
    const index = await askConfirmation({ opener: 'test-inner-opener' });
    await waitForFocus('[data-confirm-cancel]');
    assert.equal(await page.$eval('#test-dialog', (dialog) => dialog.inert), true);

    await page.keyboard.press('Escape');
    assert.equal(await answerOf(index), false);
    assert.deepEqual(
      await page.$eval('#test-dialog', (dialog) => [dialog.open, dialog.inert]),
      [true, false],
    );
    await waitForFocus('#test-inner-opener');

    await page.focus('#test-field');
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('test-dialog').open);
    assert.equal(await page.$eval('#test-field', (field) => field.value), 'draft text');
    assert.deepEqual(await page.evaluate(() => window.__fieldKeys.includes('Escape')), false);
    await waitForFocus('#test-opener');
  });

  test('a prevented cancel keeps the dialog open', async () => {
    await page.evaluate(() => {
      const dialog = document.getElementById('test-dialog');
      dialog.addEventListener('cancel', (event) => event.preventDefault());
      dialog.showModal();
    });
    await waitForFocus('#test-first');
    await page.keyboard.press('Escape');
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 0)));
    assert.equal(await page.$eval('#test-dialog', (dialog) => dialog.open), true);
  });

  test('focus goes to the page region when the user navigated while the dialog was open', async () => {
    await page.focus('#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    await page.evaluate(async () => {
      const { navigate } = await import(window.__tovikAssets['/src/main.js']);
      await navigate('tasks');
    });
    await page.keyboard.press('Escape');
    await waitForFocus('#page');
    assert.equal(await focusedId(), 'page');
  });

  test('a control focused after the closing, before its close event runs, keeps the focus', async () => {
    await page.focus('#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    await page.evaluate(() => {
      document.getElementById('test-dialog').close();
      document.querySelector('.nav-item[data-route="tasks"]').focus();
    });
    await page.waitForFunction(() => document.getElementById('test-dialog').inert === true);
    assert.equal(await page.evaluate(() => document.activeElement.matches('.nav-item[data-route="tasks"]')), true);
  });

  test('a close queued before the dialog reopened does not close the new opening', async () => {
    await page.focus('#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    await page.evaluate(() => {
      const dialog = document.getElementById('test-dialog');
      dialog.close();
      dialog.showModal();
    });
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
    assert.deepEqual(
      await page.$eval('#test-dialog', (dialog) => [dialog.open, dialog.inert]),
      [true, false],
    );
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('test-dialog').open);
    // The close event that makes it inert comes as a task after the closing itself.
    await page.waitForFunction(() => document.getElementById('test-dialog').inert === true);
  });
});
