// Every control the workspace shows wears the page's own look. Each view is visited with
// data enough to show its controls (a task waiting for an answer, a finished run, a saved
// backup, the result history, developer mode on), and every visible button, field, list
// and text area is compared with the same element in a page without any style sheet: a
// control whose background, border and padding all equal that bare element's was left to
// the browser.
//
// Checkboxes and radio buttons are drawn by the platform whatever their box says; the page
// styles them with its accent colour, so for them the accent colour counts as well. A number
// field's spin buttons are drawn by the engine inside the field, whatever the field's own box
// says: they count as a control of their own. Range and colour pickers are left out: the
// workspace shows none.
//
// A link is compared the same way, with its colour and underline as well: one in the
// engine's blue, underlined and with nothing else, was left to the browser. A button of the
// page's own button family (`btn`) whose kind adds nothing to the family's bare white button
// (a kind class without a rule, such as a `btn-link` no rule styles) is as plain as a
// browser's button, and counts too.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, newVisiblePage, openWorkspace, pageFixture, waitForBoot } from './harness.js';

const sides = ['top', 'right', 'bottom', 'left'];
const boxProperties = [
  'background-color',
  'background-image',
  ...sides.flatMap((side) => [`border-${side}-width`, `border-${side}-style`, `border-${side}-color`]),
  ...sides.map((side) => `padding-${side}`),
];
const markProperties = [...boxProperties, 'accent-color', 'appearance'];
const linkProperties = [...boxProperties, 'color', 'text-decoration-line'];
const markTypes = ['checkbox', 'radio'];
const skippedTypes = ['hidden', 'range', 'color'];

// The computed look of `element`. A side without a border has no width or colour worth
// comparing: its colour is the text colour, which differs from the bare page's anyway.
function lookOf(element, type, properties) {
  const style = getComputedStyle(element);
  const look = {};
  const compared =
    element.localName === 'a' ? properties.link : properties.markTypes.includes(type) ? properties.mark : properties.box;
  for (const name of compared) {
    const side = /^border-(\w+)-(width|color)$/.exec(name);
    const none = side && ['none', 'hidden'].includes(style.getPropertyValue(`border-${side[1]}-style`));
    look[name] = none ? 'none' : style.getPropertyValue(name);
  }
  return look;
}

// The words that name a control in a failure: its tag and type, its text or label, its id,
// classes and data attributes; null when the control is not shown.
function shownControlName(element) {
  if (!element.checkVisibility({ visibilityProperty: true })) return null;
  const box = element.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return null;
  const type = element instanceof HTMLInputElement ? element.type : '';
  const data = [...element.attributes].filter((a) => a.name.startsWith('data-')).map((a) => a.name);
  const words = (element.textContent || element.getAttribute('aria-label') || element.name || element.placeholder || '')
    .replace(/\s+/g, ' ')
    .trim()
    .slice(0, 48);
  return [
    `<${element.localName}${type ? ` type=${type}` : ''}>`,
    words ? `“${words}”` : '',
    element.id ? `#${element.id}` : '',
    [...element.classList].map((c) => `.${c}`).join(''),
    data.length ? `[${data.join(' ')}]` : '',
  ]
    .filter(Boolean)
    .join(' ');
}

// Every visible control of the page: its kind (tag, type and whether it is disabled), the
// words that name it, its computed look and, for a button of the `btn` family, whether that
// look is the family's bare button (its colour counted too).
function visibleControls(properties, lookOf, shownControlName) {
  const plainButton = document.createElement('button');
  plainButton.type = 'button';
  plainButton.className = 'btn';
  plainButton.textContent = 'Bare';
  document.body.append(plainButton);
  const plainLook = lookOf(plainButton, '', { ...properties, box: properties.link });
  plainButton.remove();
  const controls = [];
  for (const element of document.querySelectorAll('button, input, select, textarea, a[href]')) {
    const type = element instanceof HTMLInputElement ? element.type : '';
    if (properties.skippedTypes.includes(type)) continue;
    const name = shownControlName(element);
    if (name === null) continue;
    const look = lookOf(element, type, properties);
    const familyLook = lookOf(element, type, { ...properties, box: properties.link });
    const plain = element.classList.contains('btn') && Object.keys(plainLook).every((key) => familyLook[key] === plainLook[key]);
    controls.push({ tag: element.localName, type, disabled: element.disabled ?? false, name, look, plain });
  }
  return controls;
}

const spinButton = '-webkit-inner-spin-button';

// The computed `appearance` of the spin button of each number field of `target` with the
// field's name (null for a field not shown). The spin button is an element of the field's
// own shadow tree, which only the DevTools protocol reaches.
async function spinButtonLooks(target) {
  const session = await target.createCDPSession();
  try {
    await session.send('DOM.enable');
    await session.send('CSS.enable');
    const { root } = await session.send('DOM.getDocument', { depth: -1, pierce: true });
    const attribute = (node, name) => {
      const at = (node.attributes ?? []).indexOf(name);
      return at >= 0 && at % 2 === 0 ? node.attributes[at + 1] : null;
    };
    const within = (node, wanted) => {
      if (wanted(node)) return node;
      for (const child of [...(node.shadowRoots ?? []), ...(node.children ?? [])]) {
        const found = within(child, wanted);
        if (found) return found;
      }
      return null;
    };
    const fields = [];
    const collect = (node) => {
      if (node.nodeName === 'INPUT' && attribute(node, 'type') === 'number') fields.push(node);
      for (const child of [...(node.shadowRoots ?? []), ...(node.children ?? [])]) collect(child);
    };
    collect(root);
    const looks = [];
    for (const field of fields) {
      const button = within(field, (node) => attribute(node, 'pseudo') === spinButton);
      if (!button) continue;
      const { computedStyle } = await session.send('CSS.getComputedStyleForNode', { nodeId: button.nodeId });
      const { object } = await session.send('DOM.resolveNode', { nodeId: field.nodeId });
      const { result } = await session.send('Runtime.callFunctionOn', {
        objectId: object.objectId,
        functionDeclaration: `function () { return (${shownControlName})(this); }`,
        returnByValue: true,
      });
      looks.push({ name: result.value, appearance: computedStyle.find((p) => p.name === 'appearance')?.value });
    }
    return looks;
  } finally {
    await session.detach();
  }
}

// The look of each kind of control in a page with no style sheet at all.
function bareLooks(kinds, properties, lookOf) {
  return kinds.map(({ tag, type, disabled }) => {
    const element = document.createElement(tag);
    if (tag === 'a') element.href = 'https://example.com/';
    if (type) element.type = type;
    if (tag === 'button' || tag === 'select') element.textContent = tag === 'button' ? 'Bare' : '';
    element.disabled = disabled;
    document.body.append(element);
    const look = lookOf(element, type, properties);
    element.remove();
    return look;
  });
}

let fixture;
let page;
let bare;
const bareCache = new Map();
const kindKey = ({ tag, type, disabled }) => `${tag}|${type}|${disabled}`;
const properties = { box: boxProperties, mark: markProperties, link: linkProperties, markTypes, skippedTypes };

let bareSpinButton;

// The controls of the view shown now that keep the browser's own look, by their names.
async function offenders() {
  await page.waitForNetworkIdle({ idleTime: 300 });
  const controls = await page.evaluate(`(${visibleControls})(${JSON.stringify(properties)}, ${lookOf}, ${shownControlName})`);
  const missing = [...new Map(controls.filter((c) => !bareCache.has(kindKey(c))).map((c) => [kindKey(c), c])).values()];
  const kinds = missing.map(({ tag, type, disabled }) => ({ tag, type, disabled }));
  const looks = await bare.evaluate(`(${bareLooks})(${JSON.stringify(kinds)}, ${JSON.stringify(properties)}, ${lookOf})`);
  missing.forEach((kind, i) => bareCache.set(kindKey(kind), looks[i]));
  const engineSpinButtons = (await spinButtonLooks(page))
    .filter((field) => field.name !== null && field.appearance === bareSpinButton)
    .map((field) => `${field.name} ::${spinButton}`);
  return controls
    .filter((control) => {
      const plain = bareCache.get(kindKey(control));
      return control.plain || Object.keys(control.look).every((name) => control.look[name] === plain[name]);
    })
    .map((control) => control.name)
    .concat(engineSpinButtons);
}

const navigate = (route, options = {}) =>
  page.evaluate(async (r, o) => (await import(window.__tovikAssets['/src/main.js'])).navigate(r, o), route, options);
const viewShown = (view) => page.waitForSelector(`#page [data-view="${view}"]:not(:has(.view-loading))`);

async function openSettings(id) {
  await navigate('settings');
  await viewShown('settings');
  await clickNow(page, `[data-settings-open="${id}"]`);
  await page.waitForSelector(`#page [data-settings-section="${id}"]`);
}

let worker;
let rentals;

async function invoke(cmd, args) {
  const reply = await fixture.host.invoke(cmd, args);
  assert.ok(Object.hasOwn(reply, 'ok'), `${cmd}: ${JSON.stringify(reply)}`);
  return reply.ok;
}

// What each view needs shown before its controls are collected.
const views = [
  ['Home', async () => { await navigate('home'); await viewShown('home'); }],
  ['Tasks', async () => { await navigate('tasks'); await viewShown('tasks'); }],
  ['Updates', async () => { await navigate('updates'); await viewShown('updates'); }],
  ['Task library', async () => { await navigate('marketplace'); await viewShown('marketplace'); }],
  ['Activity', async () => { await navigate('activity'); await viewShown('activity'); }],
  ['the task creator', async () => { await navigate('create'); await viewShown('create'); }],
  ['the task creator’s interview', async () => {
    await navigate('create');
    await viewShown('create');
    await clickNow(page, '[data-creator-idea="research"]');
    await page.waitForSelector('#creator-answer');
  }],
  ['the task creator’s review', async () => {
    await navigate('create', { firstReadingList: true });
    await page.waitForSelector('#creator-review-title');
  }],
  ['the AI inspector', async () => { await navigate('ai-inspector'); await viewShown('ai-inspector'); }],
  ['Settings', async () => { await navigate('settings'); await page.waitForSelector('[data-settings-open="privacy"]'); }],
  ['Settings → Websites', () => openSettings('websites')],
  ['Settings → Websites with the session form open', async () => {
    await openSettings('websites');
    await clickNow(page, '[data-session-action="connect"]');
    await page.waitForSelector('[data-session-editor]:not([hidden]) input[name="siteName"]');
  }],
  ['Settings → AI accounts', () => openSettings('ai')],
  ['Settings → AI accounts with the account editor open', async () => {
    await openSettings('ai');
    await clickNow(page, '[data-ai-add]');
    await page.waitForFunction(() => document.getElementById('ai-provider-editor')?.open);
  }],
  ['Settings → Social publishing', () => openSettings('publishing')],
  ['Settings → Marketplace account', () => openSettings('marketplace')],
  ['Settings → Privacy and advanced', async () => {
    await openSettings('privacy');
    await page.waitForSelector('.backup-row [data-backup-action="verify"]');
  }],
  ['Settings → Privacy and advanced with recovery storage reviewed', async () => {
    await openSettings('privacy');
    // The list is drawn before its manifests are checked; the panel's actions wait for both.
    await page.waitForSelector('.backup-row [data-backup-action="verify"]:not(:disabled)');
    // A backup check that begins after that wait disables the review again, and a click on a
    // disabled button is lost: the button is pressed whenever it can be, until the review is in.
    await page.waitForFunction(
      () => {
        const button = document.querySelector('[data-recovery-action="load"]');
        if (button?.textContent === 'Refresh recovery storage') return true;
        if (button && !button.disabled) button.click();
        return false;
      },
      { polling: 200 },
    );
  }],
  // Two questions wait, so the page shows its chooser as well as the answer form.
  ['the confirmation before a backup is removed', async () => {
    await openSettings('privacy');
    // As above: pressed whenever it can be, until its confirmation is open.
    await page.waitForFunction(
      () => {
        if (document.querySelector('#confirm-dialog[open]')) return true;
        const button = document.querySelector('.backup-row [data-backup-action="remove"]');
        if (button && !button.disabled) button.click();
        return false;
      },
      { polling: 200 },
    );
  }],
  // This build cannot clean recovery storage, so its review is drawn from a session state.
  ['Settings → Privacy and advanced with a recovery storage review', async () => {
    await openSettings('privacy');
    await page.waitForSelector('.recovery-storage');
    await page.evaluate(async () => {
      const { renderRecoveryStorage } = await import(window.__tovikAssets['/src/recovery/recovery-storage.js']);
      const items = [
        { id: 'staging-1', label: 'Backup preparation folder', kind: 'backup_staging', eligible: true, bytes: 1536, fileCount: 3, modifiedAt: 0 },
        { id: 'rollback-1', label: 'Previous workspace copy', kind: 'restore_rollback', eligible: false, blockedReason: 'In use.', bytes: 2048, fileCount: 2 },
      ];
      const state = {
        busy: null, error: null, receipt: null, uncertainCleanup: null, cleanupBlockedReason: null, requiresReload: false,
        loaded: true, inventoryStale: false, items, selectedIds: ['staging-1'], totalBytes: 3584, accepted: false, preview: null,
        cleanupOperations: [{ operationId: 'op-1', removedIds: ['a'], remainingIds: ['b'], canResume: true, blockedReason: null }],
      };
      const review = { ...state, cleanupOperations: [], preview: { mode: 'new', ids: ['staging-1'], items: items.slice(0, 1), removedIds: [], remainingIds: [] } };
      document.querySelector('.recovery-storage').outerHTML = renderRecoveryStorage(state) + renderRecoveryStorage(review);
    });
  }],
  ['the task page waiting for an answer', async () => {
    await navigate('worker', { id: worker.id, tab: 'task' });
    await page.waitForSelector('[data-question-panel] [data-information-answer]');
    await page.evaluate(() => document.querySelectorAll('[data-question-review] details').forEach((details) => { details.open = true; }));
  }],
  ['the task’s Runs tab with a run', async () => {
    await navigate('worker', { id: worker.id, tab: 'runs' });
    await page.waitForSelector('[data-run-detail] h3');
  }],
  ['the rental alert dialog', async () => {
    await navigate('worker', { id: rentals.id, tab: 'task' });
    await page.waitForSelector('[data-rental-alerts] [data-add-rental-alert]');
    await clickNow(page, '[data-rental-alerts] [data-add-rental-alert]');
    await page.waitForSelector('#rental-alert-dialog[open] [data-rental-alert-field="bedrooms"]');
  }],
  ['the task page with its options open', async () => {
    await navigate('worker', { id: worker.id, tab: 'task' });
    await page.waitForSelector('.options-menu');
    await page.evaluate(() => { document.querySelector('.options-menu').open = true; });
  }],
  ['a finding opened from Updates', async () => {
    await navigate('updates');
    await viewShown('updates');
    await clickNow(page, '[data-open-update][data-update-kind="result"]');
    await page.waitForSelector('#update-detail-dialog[open]');
    await page.evaluate(() => document.querySelectorAll('#update-detail-dialog details').forEach((details) => { details.open = true; }));
  }],
  ['a ready-made task’s release detail', async () => {
    await navigate('marketplace');
    await viewShown('marketplace');
    await clickNow(page, '[data-library-entry]');
    await page.waitForSelector('[data-release-detail] [data-release-back]');
  }],
  ['the result history', async () => {
    await navigate('updates');
    await viewShown('updates');
    await clickNow(page, '[data-browse-history]');
    await page.waitForSelector('[data-history] [data-history-query]');
  }],
];

describe('controls in every view', () => {
  before(async () => {
    fixture = await pageFixture({}, { watchRequests: true });
    await invoke('set_tovik_setting', { key: 'developer_ai_inspector_enabled', value: true });
    worker = (
      await invoke('save_worker', {
        input: {
          name: 'Flat finder',
          purpose: 'Finds flats',
          scheduleType: 'manual',
          steps: [{ stepType: 'create_items', label: 'Make items', configJson: '{"items":[{"title":"A"},{"title":"B"}]}' }],
        },
      })
    ).worker;
    rentals = (
      await invoke('save_worker', {
        input: {
          name: 'Rental alerts',
          purpose: 'Keeps reviewed rental alerts',
          scheduleType: 'manual',
          steps: [{ stepType: 'create_items', label: 'Reviewed Zillow and Craigslist rental alerts', configJson: JSON.stringify({ rentalAlertInput: true, items: [] }) }],
        },
      })
    ).worker;
    await invoke('start_live_worker', { id: worker.id });
    let run;
    for (let waited = 0; ; waited += 1) {
      const { runs } = await invoke('list_worker_run_history', { workerId: worker.id });
      run = runs.find((candidate) => candidate.status === 'completed');
      if (run) break;
      // A long limit spares a busy machine a false failure; the wait ends when the run does.
      assert.ok(waited < 450, 'The run did not complete.');
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await invoke('request_worker_information', {
      input: { workerId: worker.id, question: 'Which district?', expectedAnswerType: 'short_text', whyRequired: 'Needed for the search.', allowedAnswerScopesJson: '["use_this_time","remember_for_future_tasks"]' },
    });
    await invoke('request_worker_information', {
      input: { workerId: worker.id, question: 'What else should it know?', expectedAnswerType: 'long_text', whyRequired: 'Helps the search.', allowedAnswerScopesJson: '["use_this_time"]' },
    });
    // A saved finding of that run, for the feed, its detail (with the page it was collected
    // on, a link) and the result history.
    const collected = JSON.stringify({ itemProvenance: { complete: true, sources: [{ kind: 'observed_page', url: 'https://example.com/flats' }] } });
    execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite')], {
      input: `INSERT INTO worker_results (id, worker_id, worker_run_id, title, content, metadata_json, is_new, is_dismissed, created_at, source_url)
        VALUES ('finding-1', '${worker.id}', '${run.id}', 'Two rooms near the park', 'Bright flat', '${collected}', 1, 0, ${Date.now()}, 'https://example.com/flat');`,
    });
    await invoke('create_local_backup', {});
    ({ page } = await openWorkspace(fixture.browser, fixture.host));
    await waitForBoot(page);
    bare = await newVisiblePage(fixture.browser);
    await bare.goto('about:blank');
    // In standards mode, as the workspace page is.
    await bare.setContent('<!doctype html><title>Bare</title><input type="number">');
    [{ appearance: bareSpinButton }] = await spinButtonLooks(bare);
    await bare.setContent('<!doctype html><title>Bare</title>');
  });
  after(async () => fixture.close());

  for (const [view, show] of views) {
    test(`no control of ${view} keeps the browser’s own look`, async () => {
      await show();
      const found = await offenders();
      // A dialog left open would stand over the next view.
      await page.evaluate(() => document.querySelectorAll('dialog[open]').forEach((dialog) => dialog.close()));
      assert.deepEqual(found, [], `${view} shows controls with the browser’s own look`);
    });
  }
});
