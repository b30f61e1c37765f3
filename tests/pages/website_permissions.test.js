// The website permissions of an installed signed task: the session's open, edit, review,
// consent and save with their refusal sentences, the dialog it draws, and the dialog
// opened from the task options and worked with the keyboard alone.

import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { focusNow, openWorkspace, pageFixture, waitForBoot } from './harness.js';

let fixture;
let page;

const digest = 'a'.repeat(64);
const inspection = {
  taskId: 't1',
  applicable: true,
  message: null,
  planVersionId: 'pv1',
  packageVersion: 3,
  originalOrigins: ['https://example.com'],
  additionalOrigins: ['https://old.example.org'],
  suggestedOrigins: ['https://shop.example.org'],
  state: 'reviewed',
  activeRuns: 0,
};
const preview = {
  taskId: 't1',
  reviewDigest: digest,
  planVersionId: 'pv1',
  additionalOrigins: ['https://shop.example.org'],
  effectiveOrigins: ['https://example.com', 'https://shop.example.org'],
  steps: [{ title: 'Open deals', enabled: true, actions: [{ type: 'click', label: 'Press buy', config: { selector: '#buy' } }] }],
  issues: ['Sign in to the shop first.'],
};
const receipt = { taskId: 't1', reviewDigest: digest, receiptId: 'rev1' };

before(async () => {
  fixture = await pageFixture({}, { watchRequests: true });
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

// Runs `steps` against a session whose commands answer from `answers` (a command name to
// a value, or to {error}); answers the calls made and the dialog's texts after each step.
function drive(answers, steps) {
  return page.evaluate(
    async (answerTable, stepList) => {
      const { websitePermissionSession, renderWebsitePermissions } = await import(
        window.__tovikAssets['/src/marketplace/website-permissions.js']
      );
      const calls = [];
      const invoke = async (command, args) => {
        calls.push({ command, args });
        const answer = answerTable[command];
        if (answer && answer.error) throw answer.error;
        return structuredClone(answer);
      };
      const session = websitePermissionSession(invoke);
      const views = [];
      for (const [operation, value] of stepList) {
        await session[operation](value);
        const holder = document.createElement('div');
        holder.innerHTML = renderWebsitePermissions(session.state);
        views.push({
          text: holder.textContent.replace(/\s+/g, ' '),
          buttons: [...holder.querySelectorAll('button')].map((b) => `${b.textContent}${b.disabled ? ' (disabled)' : ''}`),
          field: holder.querySelector('textarea')?.value ?? null,
          consent: holder.querySelector('[data-website-permissions-consent]') !== null,
        });
      }
      return { calls, views, state: session.state };
    },
    answers,
    steps,
  );
}

describe('the website permission session', () => {
  test('open, edit, review, consent and save end with a verified receipt', async () => {
    const { calls, views, state } = await drive(
      {
        inspect_task_website_permissions: inspection,
        preview_task_website_permissions: preview,
        approve_task_website_permissions: receipt,
      },
      [
        ['open', 't1'],
        ['edit', ' https://shop.example.org \n\n'],
        ['accept', true],
        ['review'],
        ['save'],
        ['accept', true],
        ['save'],
      ],
    );
    const [opened, edited, earlyConsent, reviewed, unconsented, consented, saved] = views;
    assert.equal(opened.field, 'https://old.example.org');
    assert.match(opened.text, /Included with release 3 These original permissions stay unchanged\. https:\/\/example\.com/);
    assert.match(opened.text, /Found in this workflow’s settings: https:\/\/shop\.example\.org\. These are suggestions, not permissions\./);
    assert.ok(opened.buttons.includes('Add suggested websites'));
    assert.ok(opened.buttons.includes('Remove local additions'));
    assert.deepEqual(opened.buttons.slice(-3), ['Reload saved workflow', 'Cancel', 'Review permissions']);
    assert.ok(!opened.text.includes('An existing run is active'));
    assert.equal(edited.consent, false);
    assert.equal(earlyConsent.consent, false, 'consent needs a preview');

    assert.match(reviewed.text, /Review the allowed websites/);
    assert.match(reviewed.text, /Review 1 task step/);
    assert.match(reviewed.text, /Approval required before this website action/);
    assert.match(reviewed.text, /The workflow will still need these setup changes: ?Sign in to the shop first\./);
    assert.match(reviewed.text, /I allow these websites for future manual and scheduled runs of this saved workflow\./);
    assert.ok(reviewed.buttons.includes('Save website permissions (disabled)'));
    assert.equal(unconsented.text, reviewed.text, 'saving without consent does nothing');
    assert.ok(consented.buttons.includes('Save website permissions'));

    assert.match(saved.text, /Website permissions saved\. Existing runs and the original signed release are unchanged\./);
    assert.ok(!saved.buttons.some((b) => b.startsWith('Save') || b.startsWith('Review')));
    assert.deepEqual(state.saved, receipt);

    assert.deepEqual(calls.map((c) => c.command), [
      'inspect_task_website_permissions',
      'preview_task_website_permissions',
      'approve_task_website_permissions',
    ]);
    assert.deepEqual(calls[1].args, { taskId: 't1', additionalOrigins: ['https://shop.example.org'] });
    assert.deepEqual(calls[2].args, {
      input: { taskId: 't1', additionalOrigins: ['https://shop.example.org'], expectedReviewDigest: digest, confirmed: true },
    });
  });

  test('a stale workflow is said so, and a preview of another plan version is refused', async () => {
    const { views } = await drive(
      {
        inspect_task_website_permissions: { ...inspection, state: 'stale', activeRuns: 1 },
        preview_task_website_permissions: { ...preview, planVersionId: 'pv2' },
      },
      [['open', 't1'], ['review']],
    );
    assert.match(views[0].text, /The workflow changed since its last website review\. Its local additions are inactive until you review this saved version\./);
    assert.match(views[0].text, /An existing run is active or paused\. Stop it and start a new run if you want to use newly approved websites\./);
    assert.match(views[1].text, /The saved workflow changed\. Reload its website permissions and review again\./);
    assert.equal(views[1].consent, false);
  });

  test('refusals show their sentences and a failed save clears the review', async () => {
    const rows = [
      {
        name: 'a task without signed permissions',
        answers: { inspect_task_website_permissions: { taskId: 't1', applicable: false } },
        steps: [['open', 't1']],
        sentence: 'This task has no signed website permissions to review.',
      },
      {
        name: 'the command’s own reason',
        answers: { inspect_task_website_permissions: { taskId: 't1', applicable: false, message: 'Not from a release.' } },
        steps: [['open', 't1']],
        sentence: 'Not from a release.',
      },
      {
        name: 'an answer for another task',
        answers: { inspect_task_website_permissions: { ...inspection, taskId: 't2' } },
        steps: [['open', 't1']],
        sentence: 'This task has no signed website permissions to review.',
      },
      {
        name: 'a refused origin',
        answers: {
          inspect_task_website_permissions: inspection,
          preview_task_website_permissions: { error: 'Declared website permissions require public addresses, without local or private destinations.' },
        },
        steps: [['open', 't1'], ['review']],
        sentence: 'Declared website permissions require public addresses, without local or private destinations.',
      },
      {
        name: 'a short digest',
        answers: { inspect_task_website_permissions: inspection, preview_task_website_permissions: { ...preview, reviewDigest: 'abc' } },
        steps: [['open', 't1'], ['review']],
        sentence: 'The saved workflow changed. Reload its website permissions and review again.',
      },
      {
        name: 'a receipt of another digest',
        answers: {
          inspect_task_website_permissions: inspection,
          preview_task_website_permissions: preview,
          approve_task_website_permissions: { ...receipt, reviewDigest: 'b'.repeat(64) },
        },
        steps: [['open', 't1'], ['review'], ['accept', true], ['save']],
        sentence: 'The saved receipt could not be verified. Reload website permissions before trying again.',
      },
      {
        name: 'a refused approval',
        answers: {
          inspect_task_website_permissions: inspection,
          preview_task_website_permissions: preview,
          approve_task_website_permissions: { error: 'The saved workflow changed. Reload its website permissions and review again.' },
        },
        steps: [['open', 't1'], ['review'], ['accept', true], ['save']],
        sentence: 'The saved workflow changed. Reload its website permissions and review again.',
      },
    ];
    for (const row of rows) {
      const { views, state } = await drive(row.answers, row.steps);
      const last = views.at(-1);
      assert.ok(last.text.includes(row.sentence), `${row.name}: ${last.text}`);
      assert.equal(state.saved, null, row.name);
      if (row.steps.at(-1)[0] === 'save') {
        assert.equal(state.preview, null, row.name);
        assert.equal(state.accepted, false, row.name);
        assert.equal(last.consent, false, row.name);
      }
    }
  });
});

describe('the action review it embeds', () => {
  function review(steps) {
    return page.evaluate(async (value) => {
      const { marketplaceActionReview } = await import(window.__tovikAssets['/src/marketplace/marketplace-actions.js']);
      const holder = document.createElement('div');
      holder.innerHTML = marketplaceActionReview(value, { disclosurePrefix: 'website-permissions' });
      return {
        text: holder.textContent.replace(/\s+/g, ' '),
        errors: [...holder.querySelectorAll('.form-error')].map((e) => e.textContent),
        actions: holder.querySelectorAll('.review-action').length,
        disclosures: [...holder.querySelectorAll('[data-import-disclosure]')].map((d) => d.dataset.importDisclosure),
        scripts: holder.querySelectorAll('script, img').length,
      };
    }, steps);
  }
  const open = (n) => ({ id: `a${n}`, stepType: 'open_page', config: { url: '{{item.url}}' } });
  const group = (body, extra = {}) => ({ type: 'repeat_items', label: 'Each item', config: { bodySteps: body, ...extra } });

  test('a repeated group keeps every action visible and warns about what it cannot run', async () => {
    const many = Array.from({ length: 21 }, (_, n) => open(n));
    const wide = await review([{ title: 'Loop', actions: [group(many)] }]);
    assert.ok(wide.errors.includes('A repeated group must contain 1–20 actions.'));
    assert.equal(wide.actions, 22);
    assert.match(wide.text, /For each incoming item Maximum 25 items, processed one at a time\./);
    assert.match(wide.text, /If an item fails: Pause for help on the failed item\./);

    const odd = await review([
      {
        title: 'Loop',
        actions: [
          group(
            [
              { id: 'c', stepType: 'call_task', label: 'Call', incoming: [{ fromStepId: '$item', outputKey: 'items', inputKey: 'items' }] },
              { id: 'n', stepType: 'filter_items', incoming: [{ fromStepId: 'c', outputKey: 'items', inputKey: 'items' }, { fromStepId: 'gone' }] },
            ],
            { maximumItems: 101, onItemFailure: 'retry', outputFromStepId: 'missing' },
          ),
        ],
      },
    ]);
    for (const warning of [
      'This action is not supported inside a repeated group.',
      'The item limit is missing or invalid.',
      'The item failure policy is not supported.',
      'The returned output does not identify a repeated action.',
    ]) {
      assert.ok(odd.errors.includes(warning), warning);
    }
    assert.match(odd.text, /Item input: Current item · items → items/);
    assert.match(odd.text, /Item input: Action 1 · Call · items → items; Unknown action \(gone\) · unspecified output → unspecified input/);

    const deep = await review([{ title: 'Deep', actions: [group([group([group([open(1)])])])] }]);
    assert.ok(deep.errors.includes('Nested repeated groups are not supported.'));
    assert.ok(deep.errors.includes('Further nested content is unsupported; inspect its exact settings.'));
    assert.equal(deep.actions, 3, 'the group at depth 3 shows no children');
    assert.ok(deep.disclosures.includes('website-permissions-all'));
    assert.ok(deep.disclosures.includes('website-permissions-body-0.0'));
  });

  test('included records, approvals and switched-off steps are said, and content is escaped', async () => {
    const result = await review([
      { title: 'Inputs', actions: [{ type: 'create_items', config: { items: [{ a: 1 }, { a: 2 }] } }] },
      { title: 'Off', enabled: false, approvalPolicy: 'ask_first', actions: [{ type: 'click', label: '<img src=x>' }] },
    ]);
    assert.match(result.text, /Included data · This version includes 2 input records in its action settings\. Anyone who receives the workflow can read those records\./);
    assert.match(result.text, /Review 2 task steps/);
    assert.match(result.text, /Off · Asks for approval before this task step/);
    assert.match(result.text, /Permission: Interact with websites after approval \(inactive\)/);
    assert.ok(!result.text.includes('Approval required before this website action'), 'an inactive click needs no approval');
    assert.equal(result.scripts, 0);
  });
});

describe('the dialog on the task page', () => {
  test('opens from the task options and is worked with the keyboard alone', async () => {
    const answers = {
      inspect_task_website_permissions: inspection,
      preview_task_website_permissions: preview,
      approve_task_website_permissions: receipt,
      get_worker: null,
    };
    await page.setRequestInterception(true);
    const onRequest = (request) => {
      if (request.url().endsWith('/__tovik/invoke')) {
        const { cmd } = JSON.parse(request.postData());
        if (cmd in answers) {
          const body = cmd === 'get_worker' ? { error: 'Task not found' } : { ok: answers[cmd] };
          request.respond({ status: 200, contentType: 'application/json', body: JSON.stringify(body) });
          return;
        }
      }
      request.continue();
    };
    page.on('request', onRequest);
    try {
      await page.evaluate(() => {
        const opener = document.createElement('button');
        opener.type = 'button';
        opener.dataset.websitePermissionsOpen = 't1';
        opener.textContent = 'Website permissions';
        opener.id = 'permissions-opener';
        document.getElementById('page').append(opener);
        opener.focus();
      });
      await page.keyboard.press('Enter');
      const dialog = '#website-permissions-dialog';
      await page.waitForFunction((d) => document.querySelector(`${d} textarea`) !== null, {}, dialog);
      assert.equal(await page.$eval(`${dialog} textarea`, (t) => t.value), 'https://old.example.org');

      // Replace the text, then Tab to "Review permissions".
      await focusNow(page, `${dialog} textarea`);
      await page.keyboard.down('Control');
      await page.keyboard.press('a');
      await page.keyboard.up('Control');
      await page.keyboard.type('https://shop.example.org');
      assert.equal(await page.evaluate(() => document.activeElement?.matches('textarea')), true, 'focus stays in the field');
      const tabTo = async (matches) => {
        for (let i = 0; i < 40; i += 1) {
          await page.keyboard.press('Tab');
          if (await page.evaluate(matches)) return;
        }
        assert.fail('not reachable with Tab');
      };
      await tabTo(() => document.activeElement?.textContent === 'Review permissions');
      await page.keyboard.press('Enter');
      await page.waitForFunction((d) => document.querySelector(`${d} [data-website-permissions-consent]`) !== null, {}, dialog);
      await tabTo(() => document.activeElement?.matches('[data-website-permissions-consent]'));
      await page.keyboard.press('Space');
      await page.waitForFunction(() => !document.querySelector('[data-website-permissions="save"]')?.disabled);
      await tabTo(() => document.activeElement?.textContent === 'Save website permissions');
      await page.keyboard.press('Enter');
      await page.waitForFunction((d) => document.querySelector(d).textContent.includes('Website permissions saved.'), {}, dialog);
      // The task could not be read again, which the notice says.
      await page.waitForFunction(() =>
        document.getElementById('notice')?.textContent.includes('Permissions saved. Reopen the task to refresh its readiness.'),
      );
      await page.keyboard.press('Escape');
      await page.waitForFunction((d) => !document.querySelector(d).open, {}, dialog);
    } finally {
      page.off('request', onRequest);
      await page.setRequestInterception(false);
    }
  });
});
