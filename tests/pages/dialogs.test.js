// The dialog contract: opening through one function, stacking, Escape, focus on open and
// on close, and the confirmation built on it.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { clickNow, focusNow, openWorkspace, pageFixture, waitForBoot } from './harness.js';
import { saveJobTask } from './job-tasks.js';
import { readyMarketing, saveMarketingTask } from './marketing-tasks.js';

// With TOVIK_SCREENSHOT_DIR set, every dialog with a fixed heading is photographed at the
// desktop window's two sizes.
const pictures = process.env.TOVIK_SCREENSHOT_DIR;

let fixture;
let page;

before(async () => {
  fixture = await pageFixture({}, { watchRequests: true });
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
    await focusNow(page, '#test-opener');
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
    await focusNow(page, '#test-opener');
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

  test('content read after the opening takes its first focus whether it comes before or after the 30 ms, unless the person moved', async () => {
    // The dialog shows only "Close" while it reads; the content brings a marked field.
    const focusAfter = (delay, moveFirst) =>
      page.evaluate(
        async (wait, move) => {
          const { atFirstFocus, openModal, takeFirstFocus } = await import(window.__tovikAssets['/src/dialogs.js']);
          const dialog = document.getElementById('test-dialog');
          dialog.innerHTML = '<button type="button" id="test-close">Close</button><button type="button" id="test-other">Other</button>';
          openModal(dialog, document.getElementById('test-opener'));
          await new Promise((resolve) => setTimeout(resolve, wait));
          if (move) document.getElementById('test-other').focus();
          const first = atFirstFocus(dialog);
          dialog.innerHTML = '<button type="button" id="test-close">Close</button><input id="test-arrived" data-initial-focus>';
          if (first) takeFirstFocus(dialog);
          else document.getElementById('test-close').focus();
          // Past the opening's own first focus.
          await new Promise((resolve) => setTimeout(resolve, 60));
          const focused = document.activeElement?.id;
          dialog.close();
          return focused;
        },
        delay,
        moveFirst,
      );
    const rows = [
      ['before the opening gave its first focus', 0, false, 'test-arrived'],
      ['after it', 50, false, 'test-arrived'],
      ['after the person moved', 50, true, 'test-close'],
    ];
    for (const [name, delay, move, wanted] of rows) assert.equal(await focusAfter(delay, move), wanted, name);
    await page.waitForFunction(() => document.getElementById('test-dialog').inert === true);
  });

  test('Escape is caught before fields, keeps their values and closes only the topmost dialog', async () => {
    await focusNow(page, '#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    await focusNow(page, '#test-field');
    await page.keyboard.type('draft text');

    await focusNow(page, '#test-inner-opener');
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

    await focusNow(page, '#test-field');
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
    await focusNow(page, '#test-opener');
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
    await focusNow(page, '#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    await page.evaluate(() => {
      document.getElementById('test-dialog').close();
      document.querySelector('.nav-item[data-route="tasks"]').focus();
    });
    await page.waitForFunction(() => document.getElementById('test-dialog').inert === true);
    assert.equal(await page.evaluate(() => document.activeElement.matches('.nav-item[data-route="tasks"]')), true);
  });

  test('a dialog that hands over to another, both closed before their close events run, gives the focus back to its opener', async () => {
    await focusNow(page, '#test-opener');
    await page.evaluate(() => document.getElementById('test-dialog').showModal());
    await waitForFocus('#test-first');
    // A busy page can take the key that closes the second dialog before the first one's
    // close event has run.
    await page.evaluate(async () => {
      const { openModal } = await import(window.__tovikAssets['/src/dialogs.js']);
      const next = document.createElement('dialog');
      next.id = 'test-next-dialog';
      next.innerHTML = '<button type="button">Next</button>';
      document.body.append(next);
      document.getElementById('test-dialog').close();
      openModal(next, document.getElementById('test-opener'));
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    await page.waitForFunction(() => document.getElementById('test-next-dialog').inert === true);
    assert.equal(await page.$eval('#test-next-dialog', (dialog) => dialog.open), false);
    assert.equal(await focusedId(), 'test-opener');
    await page.evaluate(() => document.getElementById('test-next-dialog').remove());
  });

  test('a close queued before the dialog reopened does not close the new opening', async () => {
    await focusNow(page, '#test-opener');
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

// Every dialog, opened as a person opens it, takes its first focus where the rule puts it:
// the target its opening names, else its marked first focus, else its declared target (the
// name field of the task editor, the key field of an AI connection, the cancel button of a
// confirmation, the close button of an update's sheet and of a message's review, the cancel
// button of a library update), else its first control; a dialog whose content arrives
// after it opened keeps that focus. The focus is never left on the page's body or the
// dialog's own box. A dialog with a fixed heading is named by it whichever way it opened.
describe('the first focus of every dialog', () => {
  let tasks;

  async function invoke(cmd, args) {
    const reply = await fixture.host.invoke(cmd, args);
    assert.ok(Object.hasOwn(reply, 'ok'), `${cmd}: ${JSON.stringify(reply)}`);
    return reply.ok;
  }

  const saveTask = async (input) =>
    (await invoke('save_worker', { input: { scheduleType: 'manual', ...input } })).worker;

  before(async () => {
    const finder = await saveTask({
      name: 'Flat finder',
      purpose: 'Finds flats',
      steps: [{ stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"}]}' }],
    });
    const rentals = await saveTask({
      name: 'Rental alerts',
      purpose: 'Keeps reviewed rental alerts',
      steps: [{ stepType: 'create_items', label: 'Reviewed Zillow and Craigslist rental alerts', configJson: JSON.stringify({ rentalAlertInput: true, items: [] }) }],
    });
    const marketing = await saveTask({
      name: 'Boot shop',
      purpose: 'Boots for hikers',
      templateId: 'marketing-assistant',
      templateVersion: 1,
      steps: [{ stepType: 'open_page', label: 'Open the shop', configJson: '{"url":"https://example.com/"}' }],
    });
    await invoke('start_live_worker', { id: finder.id });
    let run;
    for (let waited = 0; ; waited += 1) {
      ({ runs: [run] } = await invoke('list_worker_run_history', { workerId: finder.id }));
      if (run?.status === 'completed') break;
      // A long limit spares a busy machine a false failure; the wait ends when the run does.
      assert.ok(waited < 450, 'The run did not complete.');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
      input: `INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, is_new, is_dismissed, created_at, source_url)
        VALUES ('flat-1', '${finder.id}', '${run.id}', 'Two rooms near the park', 'Bright flat', '{}', 1, 0, ${Date.now()}, 'https://example.com/flat');`,
    });
    const draft = await invoke('create_deterministic_message_draft', {
      input: {
        draft: { workerId: finder.id, resultId: 'flat-1', intent: 'initial_inquiry', channel: 'Marketplace', recipientDisplayName: 'Sam' },
        strategy: 'fixed_message',
        message: 'Hi Sam, is the flat still free?',
      },
    });
    // A second version, so the draft's versions can be compared.
    await invoke('edit_message_draft', { input: { draftId: draft.id, messageBody: 'Hi Sam, is the flat near the park still free?', subject: null } });
    const jobs = { id: await saveJobTask(fixture.host, 'Support applications') };
    // Marketing tasks: one with a draft waiting for review, an approved draft with a scheduled
    // handoff and brand guidance; one whose next step is writing something new; one with a
    // campaign and image and video accounts, for the media dialogs.
    const reviewing = await saveMarketingTask(fixture.host, 'Boot reviews');
    readyMarketing(fixture.host, reviewing);
    await invoke('schedule_marketing_handoff', {
      input: { draftId: `ready-${reviewing}`, scheduledFor: Date.now() + 3_600_000, versions: { draftVersionId: `readyv-${reviewing}`, mediaVersionIds: [] }, requestId: `handoff-${reviewing}` },
    });
    const writing = await saveMarketingTask(fixture.host, 'Boot writing');
    readyMarketing(fixture.host, writing);
    const media = await saveMarketingTask(fixture.host, 'Boot pictures');
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
      input: `UPDATE marketing_drafts SET dismissed=1,status='dismissed' WHERE id='waiting-${writing}';
        INSERT INTO marketing_campaigns(id,worker_id,name,status,visual_policy_json,created_at,updated_at) VALUES('camp-${media}','${media}','Winter boots','active','{}',1,1);
        INSERT INTO ai_provider_configurations(id,provider_id,display_name,status,enabled,secret_reference,base_url,capabilities_json,created_at,updated_at)
          VALUES ('acct_images','openai','Images','ready',1,'tovik:images','https://x','["image_generation"]',1,1),
                 ('acct_video','google','Video','ready',1,'tovik:video','https://x','["video_generation"]',1,1);`,
    });
    const campaign = await invoke('save_campaign_blueprint', {
      input: {
        name: 'Manual flats',
        status: 'draft',
        creationMode: 'manual',
        definition: {
          summary: 'Flats when I ask.',
          slots: [{ id: 'now', title: 'On demand', schedule: { kind: 'manual' },
            assignments: [{ id: 'a1', workerId: finder.id, taskKind: 'custom', decisions: { goal: 'Find a flat', approvalPolicy: 'always_ask' }, dependsOn: [] }] }],
        },
      },
    });
    tasks = { finder, rentals, marketing, jobs, reviewing, writing, media, campaign };
  });

  const navigate = (route, options = {}) =>
    page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);
  const shown = async (route, options, ready) => {
    await navigate(route, options);
    await page.waitForSelector(`#page [data-view="${route}"]:not(:has(.view-loading)) ${ready}`);
  };
  const fromTaskOptions = async (id, item) => {
    await shown('worker', { id, tab: 'task' }, '.options-menu');
    await page.evaluate(() => { document.querySelector('.options-menu').open = true; });
    await clickNow(page, item);
  };
  const openSettings = async (id, control) => {
    await shown('settings', {}, `[data-settings-open="${id}"]`);
    await clickNow(page, `[data-settings-open="${id}"]`);
    await page.waitForSelector(control);
    await clickNow(page, control);
  };
  const marketingPage = (id, ready = '[data-marketing-status]') => shown('worker', { id, tab: 'task' }, `[data-marketing-page] ${ready}`);
  const mediaSection = async () => {
    await marketingPage(tasks.media);
    await clickNow(page, '[data-task-detail-tab="campaigns"]');
    await page.waitForSelector('[data-media-section] [data-media-image]');
    await page.$eval('[data-media-section]', (details) => { details.open = true; });
  };
  const reviewSheet = async () => {
    await marketingPage(tasks.reviewing, '[data-marketing-next]');
    await clickNow(page, '[data-marketing-next]');
    await page.waitForSelector('#marketing-review-dialog[open] [data-marketing-review]');
  };
  // The website permissions of an installed signed task, answered by the page's own stand-in
  // for the inspection: staging a signed installation is the work of the permissions' own tests.
  const inspection = {
    taskId: 't1', applicable: true, message: null, planVersionId: 'pv1', packageVersion: 3, originalOrigins: ['https://example.com'],
    additionalOrigins: ['https://old.example.org'], suggestedOrigins: [], state: 'reviewed', activeRuns: 0,
  };
  const answerInspection = (request) => {
    if (request.url().endsWith('/__tovik/invoke') && JSON.parse(request.postData()).cmd === 'inspect_task_website_permissions') {
      request.respond({ status: 200, contentType: 'application/json', body: JSON.stringify({ ok: inspection }) });
    } else {
      request.continue();
    }
  };
  // Opens a dialog whose content is read after its opening with that content held back
  // until the opening has given its first focus, so that it always arrives after it.
  const arrivingLate = async (cmd, open) => {
    await page.evaluate((c) => window.__tovikTest.hold(c), cmd);
    await open();
    await page.waitForFunction((c) => window.__tovikTest.heldCount(c) > 0, {}, cmd);
    // Timers run in the order they are due: this one after the opening's 30 ms.
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 100)));
    await page.evaluate((c) => window.__tovikTest.release(c), cmd);
  };
  const cases = [
    { dialog: 'rental-alert-dialog', heading: 'Add a rental alert', focus: '[data-rental-alert-field="searchUrl"]', open: async () => {
      await shown('worker', { id: tasks.rentals.id, tab: 'task' }, '[data-add-rental-alert]');
      await clickNow(page, '[data-add-rental-alert]');
    } },
    { dialog: 'agent-draft-dialog', heading: 'Review a workflow draft', focus: '[data-agent-draft-text]', open: async () => {
      await shown('create', {}, '[data-open-agent-draft]');
      await clickNow(page, '[data-open-agent-draft]');
    } },
    { dialog: 'worker-editor', focus: '[data-editor-name]', open: async () => {
      await shown('create', {}, '[data-build-custom-task]');
      await clickNow(page, '#page [data-build-custom-task]');
    } },
    { dialog: 'step-picker', heading: 'Add an action', focus: 'li:first-child > [data-picker-type]', open: async () => {
      await shown('create', {}, '[data-build-custom-task]');
      await clickNow(page, '#page [data-build-custom-task]');
      await page.waitForSelector('#worker-editor[open] [data-editor-add-action]');
      await clickNow(page, '[data-editor-add-action]');
    } },
    { dialog: 'session-editor', heading: 'Add a sign-in session', focus: '[name="siteName"]', open: () => openSettings('websites', '[data-session-action="connect"]') },
    { dialog: 'ai-provider-editor', heading: 'Connect an AI provider', focus: '[name="apiKey"]', open: () => openSettings('ai', '[data-ai-add]') },
    { dialog: 'message-draft-editor', heading: 'Edit message', focus: '[data-draft-text]', open: async () => {
      await shown('worker', { id: tasks.finder.id, tab: 'task' }, '[data-draft-edit]');
      await clickNow(page, '[data-draft-edit]');
    } },
    { dialog: 'message-draft-compare', focus: '[data-compare-left]', open: async () => {
      await shown('worker', { id: tasks.finder.id, tab: 'task' }, '[data-draft-compare]');
      await clickNow(page, '[data-draft-compare]');
    } },
    { dialog: 'message-send-review', heading: 'Seller message', focus: '[data-review-cancel]', open: async () => {
      await shown('worker', { id: tasks.finder.id, tab: 'task' }, '[data-draft-review]');
      await clickNow(page, '[data-draft-review]');
    } },
    // The same review opened from the draft's sheet in Updates.
    { dialog: 'message-send-review', heading: 'Seller message', focus: '[data-review-cancel]', open: async () => {
      await shown('updates', {}, '[data-open-update][data-update-kind="message"]');
      await clickNow(page, '[data-open-update][data-update-kind="message"]');
      await page.waitForSelector('#update-detail-dialog[open] [data-message-review]');
      await clickNow(page, '#update-detail-dialog [data-message-review]');
    } },
    { dialog: 'confirm-dialog', focus: '[data-confirm-cancel]', open: () => fromTaskOptions(tasks.finder.id, '[data-delete-worker]') },
    { dialog: 'task-callable-dialog', focus: '[data-task-callable="close"]', open: () => fromTaskOptions(tasks.finder.id, '[data-task-callable-open]') },
    { dialog: 'library-source-dialog', focus: '[data-library-source="close"]', open: () => fromTaskOptions(tasks.finder.id, '[data-library-source-open]') },
    // These two are opened by their modules, with answers of the test's own.
    { dialog: 'library-child-dialog', focus: '[data-library-child-field="name"]', open: () =>
      page.evaluate(async (taskId) => {
        const { openLibraryChildDialog } = await import(window.__tovikAssets['/src/library/library-child-dialog.js']);
        const version = { title: 'Check prices', number: 2, pin: { taskId, versionId: 'v2', digest: 'd'.repeat(64) } };
        openLibraryChildDialog(async () => ({}), version, document.getElementById('test-opener'));
      }, tasks.finder.id) },
    { dialog: 'library-adoption-dialog', focus: '[data-adoption-cancel]', open: () =>
      page.evaluate(async () => {
        const { libraryAdoptionDialog } = await import(window.__tovikAssets['/src/marketplace/library-adoption.js']);
        let dialog = document.getElementById('library-adoption-dialog');
        if (!dialog) {
          dialog = document.createElement('dialog');
          dialog.id = 'library-adoption-dialog';
          dialog.className = 'sheet';
          document.body.append(dialog);
        }
        const answers = {
          review_library_adoption: {
            digest: 'c'.repeat(64), sourceId: 'w1', sourceName: 'Watch deals', trialName: 'Watch deals 2', schedule: 'manual',
            trialSchedule: 'manual', fromVersion: 1, toVersion: 2, signedRelease: null, choices: [],
          },
          preview_library_update: { enabledActions: 1, steps: [{ title: 'Open the deals page', enabled: true, actions: [{ label: 'Open deals', enabled: true }] }] },
        };
        const call = async (command) => structuredClone(answers[command]);
        libraryAdoptionDialog(call, dialog).open('trial-1', document.getElementById('test-opener'));
      }) },
    { dialog: 'run-node-dialog', focus: '[data-run-node-close]', open: async () => {
      await shown('worker', { id: tasks.finder.id, tab: 'runs' }, '[data-open-run-node]');
      await clickNow(page, '[data-open-run-node]');
    } },
    { dialog: 'campaign-builder-dialog', heading: 'Plan a campaign', focus: '[data-campaign-action="describe"]', open: async () => {
      await shown('tasks', {}, '[data-new-campaign]');
      await clickNow(page, '[data-new-campaign]');
    } },
    { dialog: 'update-detail-dialog', focus: '[data-update-close]', open: async () => {
      await shown('updates', {}, '[data-open-update][data-update-kind="result"]');
      await clickNow(page, '[data-open-update][data-update-kind="result"]');
    } },
    { dialog: 'campaign-strategy-dialog', heading: 'Brand and campaign', focus: '[data-strategy-field="brandName"]', open: async () => {
      await shown('worker', { id: tasks.marketing.id }, '[data-campaign-strategy]');
      await clickNow(page, '[data-campaign-strategy]');
    } },
    { dialog: 'marketing-fact-dialog', heading: 'Tell Tovik this is true', focus: '[data-marketing-fact-text]', open: async () => {
      await shown('worker', { id: tasks.marketing.id }, '[data-marketing-add-fact]');
      await clickNow(page, '[data-marketing-add-fact]');
    } },
    { dialog: 'candidate-facts-dialog', heading: 'Career library', focus: '[data-career-add]', open: async () => {
      await shown('worker', { id: tasks.jobs.id, tab: 'task' }, '[data-career-library] [data-career-library-connect]');
      await clickNow(page, '[data-career-library] [data-career-library-connect]');
    } },
    { dialog: 'campaign-detail-dialog', focus: '[data-campaign-detail="edit"]', open: async () => {
      await shown('tasks', {}, `[data-open-campaign="${tasks.campaign.id}"]`);
      await arrivingLate('get_campaign_runtime', () => clickNow(page, `[data-open-campaign="${tasks.campaign.id}"]`));
    } },
    { dialog: 'website-permissions-dialog', focus: '[data-website-permissions-text]', open: async () => {
      await page.setRequestInterception(true);
      page.on('request', answerInspection);
      await arrivingLate('inspect_task_website_permissions', () =>
        page.evaluate(() => {
          const opener = document.createElement('button');
          opener.type = 'button';
          opener.dataset.websitePermissionsOpen = 't1';
          opener.id = 'permissions-opener';
          document.getElementById('page').append(opener);
          opener.click();
        }),
      );
    }, done: async () => {
      page.off('request', answerInspection);
      await page.setRequestInterception(false);
      await page.evaluate(() => document.getElementById('permissions-opener')?.remove());
    } },
    { dialog: 'marketing-review-dialog', focus: '.sheet-foot .btn-primary', open: reviewSheet },
    { dialog: 'marketing-delivery-dialog', heading: 'Where should this go?', focus: '[data-marketing-choice]', open: async () => {
      await reviewSheet();
      await page.$eval('#marketing-review-dialog [data-marketing-more]', (more) => { more.open = true; });
      await clickNow(page, '#marketing-review-dialog [data-marketing-review="deliver"]');
    } },
    { dialog: 'marketing-artifact-dialog', heading: 'Edit', focus: '[data-marketing-artifact-field="brand_name"]', open: async () => {
      await marketingPage(tasks.reviewing, `[data-marketing-open-artifact="brief-${tasks.reviewing}"]`);
      await clickNow(page, `[data-marketing-open-artifact="brief-${tasks.reviewing}"]`);
      await page.waitForSelector('#marketing-review-dialog[open] [data-marketing-review="edit"]');
      await clickNow(page, '#marketing-review-dialog [data-marketing-review="edit"]');
    } },
    { dialog: 'handoff-dialog', focus: '[data-handoff-disclosure="move"] > summary', open: async () => {
      await marketingPage(tasks.reviewing, '[data-marketing-handoffs] [data-marketing-open-handoff]');
      await clickNow(page, '[data-marketing-handoffs] [data-marketing-open-handoff]');
    } },
    { dialog: 'marketing-format-dialog', heading: 'What should Tovik write?', focus: '[data-marketing-format-choice]:checked', open: async () => {
      await marketingPage(tasks.writing, '[data-marketing-next]');
      await clickNow(page, '[data-marketing-next]');
    } },
    { dialog: 'marketing-draft-dialog', focus: '[data-marketing-draft-content]', open: async () => {
      await marketingPage(tasks.writing, '[data-marketing-next]');
      await clickNow(page, '[data-marketing-next]');
      await page.waitForSelector('#marketing-format-dialog[open] [data-marketing-format-own]');
      await clickNow(page, '[data-marketing-format-own]');
    } },
    // With no product page there is no image to choose: only the way out.
    { dialog: 'marketing-source-image-dialog', heading: 'Which image should Tovik use?', focus: '[data-media-dialog-close]', open: async () => {
      await mediaSection();
      await arrivingLate('list_marketing_source_images', () => clickNow(page, '[data-media-choose-source]'));
    } },
    { dialog: 'marketing-image-dialog', heading: 'What should the image show?', focus: '[data-media-image="title"]', open: async () => {
      await mediaSection();
      await arrivingLate('list_ai_provider_configurations', () => clickNow(page, '[data-media-create-image]'));
    } },
    { dialog: 'marketing-video-dialog', heading: 'How should this image move?', focus: '[data-media-video="title"]', open: async () => {
      await mediaSection();
      await arrivingLate('get_creative_connector_foundation', () => clickNow(page, '[data-media-create-video]'));
    } },
    // Last: opening a step begins editing the plan, which holds back the library save.
    { dialog: 'plan-step-dialog', focus: '[name="title"]', open: async () => {
      await shown('worker', { id: tasks.finder.id, tab: 'task' }, '.plan-map [data-plan-open-step]');
      await clickNow(page, '.plan-map [data-plan-open-step]');
    } },
    { dialog: 'custom-node-dialog', focus: '[data-custom-mode="describe"]', open: async () => {
      await shown('worker', { id: tasks.finder.id, tab: 'task' }, '.plan-insert');
      await clickNow(page, '.plan-insert');
      await page.waitForSelector('[data-plan-custom-builder]');
      await clickNow(page, '[data-plan-custom-builder]');
    } },
  ];

  test('takes the first focus its rule names and keeps it once the dialog has its content', async () => {
    const wrong = [];
    for (const c of cases) {
      await c.open();
      await page.waitForFunction((id) => document.getElementById(id)?.open, {}, c.dialog);
      // The first focus comes 30 ms after the opening; content read after the opening is
      // drawn once its answers are in.
      await page.waitForNetworkIdle({ idleTime: 300 });
      const focused = await page.evaluate((id, wanted) => {
        const dialog = document.getElementById(id);
        const active = document.activeElement;
        if (dialog.contains(active) && active !== dialog && active.matches(wanted)) return null;
        const data = [...(active?.attributes ?? [])].filter((a) => a.name.startsWith('data-')).map((a) => a.name).join(' ');
        return `${active === document.body ? 'the body' : `<${active?.localName}${data ? ` ${data}` : ''}>`}${dialog.contains(active) ? '' : ' outside the dialog'}`;
      }, c.dialog, c.focus);
      if (focused !== null) wrong.push(`${c.dialog}: ${focused}, not ${c.focus}`);
      // A dialog with a fixed heading is named by it, however it was opened.
      if (c.heading) {
        const heading = await page.evaluate((id) => {
          const dialog = document.getElementById(id);
          const name = dialog.getAttribute('aria-labelledby');
          return (name ? document.getElementById(name) : dialog.querySelector('h2'))?.textContent.trim() ?? null;
        }, c.dialog);
        if (heading !== c.heading) wrong.push(`${c.dialog}: headed ${JSON.stringify(heading)}, not ${JSON.stringify(c.heading)}`);
        if (pictures) {
          for (const [width, height] of [[1440, 940], [1100, 760]]) {
            await page.setViewport({ width, height });
            await page.screenshot({ path: path.join(pictures, `${c.dialog}-${cases.indexOf(c)}-${width}x${height}.png`) });
          }
          await page.setViewport({ width: 1280, height: 820 });
        }
      }
      // Its focus ring is drawn whole: no scrolling part of the dialog clips it.
      const clipped = await page.evaluate((id) => {
        const active = document.activeElement;
        const style = getComputedStyle(active);
        if (style.outlineStyle === 'none') return 'no focus ring';
        const reach = parseFloat(style.outlineWidth) + parseFloat(style.outlineOffset);
        const ring = active.getBoundingClientRect();
        for (let box = active.parentElement; box && box !== document.getElementById(id).parentElement; box = box.parentElement) {
          if (getComputedStyle(box).overflowY === 'visible') continue;
          const edge = box.getBoundingClientRect();
          const top = edge.top + box.clientTop;
          const left = edge.left + box.clientLeft;
          if (ring.top - reach < top || ring.left - reach < left || ring.bottom + reach > top + box.clientHeight ||
              ring.right + reach > left + box.clientWidth) return `its ring clipped by <${box.localName} class="${box.className}">`;
        }
        return null;
      }, c.dialog);
      if (focused === null && clipped !== null) wrong.push(`${c.dialog}: ${clipped}`);
      const closing = await page.evaluate(() => {
        const open = [...document.querySelectorAll('dialog[open]')];
        open.forEach((dialog) => dialog.close());
        return open.length;
      });
      if (closing) await page.waitForFunction(() => !document.querySelector('dialog[open]') && document.getElementById('confirm-dialog').inert);
      await c.done?.();
    }
    assert.deepEqual(wrong, []);
  });
});
