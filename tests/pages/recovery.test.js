// The backups and recovery panel against the real data-safety commands, a restore that
// tovik-invoke recorded while another process was inside the store (left for later) as
// Home and the panel show it, and the two sessions' rules with answers made up by the test.

import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { clickNow, openWorkspace, pageFixture, picture, text, waitForBoot } from './harness.js';

let fixture;
let page;

before(async () => {
  fixture = await pageFixture();
  ({ page } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
  await page.evaluate(async () => {
    const { call } = await import(window.__tovikAssets['/src/bridge.js']);
    const { mountRecoveryPanels } = await import(window.__tovikAssets['/src/recovery/recovery-panel.js']);
    const container = document.createElement('div');
    container.id = 'recovery-test';
    document.querySelector('.sidebar').append(container);
    mountRecoveryPanels(call, container);
  });
});
after(async () => fixture.close());

const panelText = () => page.$eval('#recovery-test', (element) => element.textContent.replace(/\s+/g, ' '));

async function waitForText(fragment) {
  await page.waitForFunction(
    (wanted) => document.getElementById('recovery-test').textContent.replace(/\s+/g, ' ').includes(wanted),
    { timeout: 30000 },
    fragment,
  );
}

async function click(selector) {
  await clickNow(page, selector);
}

describe('the backups panel with the real commands', () => {
  test('a backup is created, verified and removed, each outcome shown and focused', async () => {
    await waitForText('No saved backups yet');
    await click('#recovery-test [data-backup-action="create"]');
    await waitForText('Backup created and verified.');
    assert.match(await panelText(), /\d+ files? · Kept until you remove this backup/);
    assert.equal(await page.evaluate(() => document.activeElement.classList.contains('backup-outcome')), true);

    await click('#recovery-test [data-backup-action="verify"]');
    await waitForText('All recorded files and the database passed verification.');
    assert.match(await panelText(), /Verified this session · /);
    assert.equal(await page.$eval('#recovery-test [data-backup-action="verify"]', (b) => b.textContent), 'Verify again');

    // The restore's question says what happens while other Tovik processes use the data;
    // declined, it changes nothing.
    await click('#recovery-test [data-backup-action="restore"]');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.match(
      await page.$eval('#confirm-dialog', (d) => d.textContent.replace(/\s+/g, ' ')),
      /While other Tovik processes are using its data, Tovik goes on with your current data and restores the backup at its first start after they have ended\./,
    );
    await picture(page, 'restore-question');
    await click('#confirm-dialog [data-confirm-cancel]');
    await page.waitForSelector('#confirm-dialog[open]', { hidden: true });
    assert.equal(fs.existsSync(path.join(fixture.host.dataDir, 'pending-restore.json')), false);

    await click('#recovery-test [data-backup-action="remove"]');
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await page.$eval('#confirm-dialog', (d) => d.textContent.includes('Remove this saved backup?')), true);
    await click('#confirm-dialog [data-confirm-accept]');
    await waitForText('Backup removed.');
    await waitForText('No saved backups yet');
  });

  test('recovery storage shows why cleanup is unavailable and offers nothing to select', async () => {
    await click('#recovery-test [data-recovery-action="load"]');
    await waitForText('Recovery cleanup is not supported on this platform.');
    const view = await page.$eval('#recovery-test .recovery-storage', (section) => ({
      alert: section.querySelector('[role="alert"]')?.textContent,
      boxes: section.querySelectorAll('input[type="checkbox"]').length,
      buttons: [...section.querySelectorAll('button')].map((button) => button.textContent),
    }));
    assert.deepEqual(view, {
      alert: 'Recovery cleanup is not supported on this platform.',
      boxes: 0,
      buttons: ['Refresh recovery storage'],
    });
    assert.match(await panelText(), /0 B total file size in recovery copies\. .*No recovery copies are waiting for cleanup\./);
  });
});

describe('the recovery notice in the panel', () => {
  test('dismissing removes the notice shown, but a notice that replaced it stays', async () => {
    const noticeFile = path.join(fixture.host.dataDir, 'recovery-notice.txt');
    fs.writeFileSync(noticeFile, 'Restore finished.');
    await page.evaluate(async () => {
      const { call } = await import(window.__tovikAssets['/src/bridge.js']);
      const { mountRecoveryPanels } = await import(window.__tovikAssets['/src/recovery/recovery-panel.js']);
      const container = document.createElement('div');
      container.id = 'notice-test';
      document.querySelector('.sidebar').append(container);
      mountRecoveryPanels(call, container, { recoveryNotice: 'Restore finished.' });
    });
    const noticeText = () => page.$eval('#notice-test', (element) => element.querySelector('.recovery-notice')?.textContent ?? '');
    assert.match(await noticeText(), /Recovery update.*Restore finished\./);
    fs.writeFileSync(noticeFile, 'Backup verification stopped: a file changed.');
    await click('#notice-test [data-recovery-notice-dismiss]');
    await page.waitForFunction(() => document.querySelector('#notice-test .recovery-notice')?.textContent.includes('a file changed'));
    assert.equal(fs.readFileSync(noticeFile, 'utf8'), 'Backup verification stopped: a file changed.');
    await click('#notice-test [data-recovery-notice-dismiss]');
    await page.waitForFunction(() => !document.querySelector('#notice-test .recovery-notice'));
    assert.equal(fs.existsSync(noticeFile), false);
  });
});

describe('a restore left for later while another process is inside the store', () => {
  let later;
  let holder;
  before(async () => {
    later = await pageFixture();
  });
  after(async () => {
    // The holder and the program it runs end together, as one process group.
    if (holder) process.kill(-holder.pid, 'SIGTERM');
    await later.close();
  });

  // Whether some process holds the lock file shared: an exclusive try fails at once then.
  const heldShared = (file) => {
    try {
      execFileSync('flock', ['--nonblock', '--exclusive', file, 'true']);
      return false;
    } catch {
      return true;
    }
  };

  test('says what it waits for, its notice can be dismissed, and no control that can only fail is offered', async () => {
    const dataDir = later.host.dataDir;
    const created = await later.host.invoke('create_local_backup', {});
    assert.ok(created.ok, JSON.stringify(created));
    // Another process inside the store: it holds the share of the store's occupancy lock
    // that every process using the store holds until it ends.
    const occupancy = path.join(dataDir, '.store-occupancy.lock');
    holder = spawn('flock', ['--shared', occupancy, 'sleep', '300'], { stdio: 'ignore', detached: true });
    const until = Date.now() + 30000;
    while (!heldShared(occupancy) && Date.now() < until) await new Promise((done) => setTimeout(done, 20));
    assert.ok(heldShared(occupancy), 'the other process holds its share');

    // With no window running, tovik-invoke records the request and, finding that process
    // inside, leaves the restore for later at once.
    const answer = execFileSync(process.env.TOVIK_INVOKE, ['request_local_restore', JSON.stringify({ id: created.ok.id })], {
      env: { ...process.env, XDG_DATA_HOME: path.dirname(dataDir), XDG_STATE_HOME: path.join(path.dirname(dataDir), 'state') },
      encoding: 'utf8',
    });
    assert.equal(
      answer,
      JSON.stringify(
        'The backup will be restored at the first start of Tovik or call of tovik-invoke after the other Tovik ' +
          'processes now using its data have ended.',
      ) + '\n',
    );
    assert.equal(fs.existsSync(path.join(dataDir, 'pending-restore.json')), true);

    // Home says what the restore waits for, and dismissing that notice works.
    const { page: home, problems } = await openWorkspace(later.browser, later.host);
    await waitForBoot(home);
    await home.waitForSelector('[data-recovery-notice]');
    assert.match(await text(home, '[data-recovery-notice] .recovery-notice-text'), /another Tovik process was using the data/);
    await picture(home, 'recovery-notice-left-for-later');
    await home.click('[data-dismiss-recovery-notice]');
    await home.waitForFunction(() => !document.querySelector('[data-recovery-notice]'));
    assert.equal(await home.$eval('#notice', (element) => element.hidden || element.dataset.tone !== 'error'), true);
    assert.equal(fs.existsSync(path.join(dataDir, 'recovery-notice.txt')), false);
    assert.equal(fs.existsSync(path.join(dataDir, 'pending-restore.json')), true, 'the restore stays recorded');

    // The backups panel says it too, once above the list, and offers neither a new backup
    // nor a restore.
    await home.click('.nav-item[data-route="settings"]');
    await home.waitForSelector('#page [data-settings-open="privacy"]');
    await home.click('[data-settings-open="privacy"]');
    const panel = '#page [data-settings-section="privacy"]';
    await home.waitForFunction((selector) => document.querySelector(selector)?.querySelector('.backup-row'), {}, panel);
    const shown = await home.$eval(panel, (section) => ({
      said: [...section.querySelectorAll('.backups-panel p')].filter((line) => line.textContent.includes('restore')).map((line) => [
        line.closest('.backup-list') ? 'in a row' : 'above the list',
        line.textContent,
      ]),
      first: section.querySelector('.backup-waiting')?.nextElementSibling?.matches('.backup-list') ?? false,
      restores: section.querySelectorAll('[data-backup-action="restore"]').length,
      create: section.querySelector('[data-backup-action="create"]').disabled,
      rows: section.querySelectorAll('.backup-row').length,
    }));
    const waiting =
      'A restore is waiting until the other Tovik processes now using its data have ended; Tovik restores it at its ' +
      'first start after that. Backups cannot change until then.';
    assert.deepEqual(shown, { said: [['above the list', waiting]], first: true, restores: 0, create: true, rows: 2 });
    await picture(home, 'backups-restore-left-for-later');
    assert.deepEqual(problems, []);
  });
});

describe('the sessions with made-up answers', () => {
  test('file sizes', async () => {
    const sizes = await page.evaluate(async () => {
      const { recoveryFileSize } = await import(window.__tovikAssets['/src/recovery/recovery-storage.js']);
      return [1023, 1536, 10240, 5 * 1024 ** 5, -1, null].map(recoveryFileSize);
    });
    assert.deepEqual(sizes, ['1023 B', '1.5 KB', '10 KB', '5120 TB', 'File size unavailable', 'File size unavailable']);
  });

  test('a failed verification keeps its message after a refresh while the backup is listed', async () => {
    const errors = await page.evaluate(async () => {
      const { recoverySession } = await import(window.__tovikAssets['/src/recovery/recovery.js']);
      const backups = [{ id: 'b1', createdAt: 1, fileCount: 2 }, { id: 'b2', createdAt: 2, fileCount: 2 }];
      let list = backups;
      const answers = {
        list_local_backups: () => list,
        verify_local_backup: () => Promise.reject('Backup file changed: tovik.sqlite'),
      };
      const session = recoverySession((command) => Promise.resolve().then(() => answers[command]()));
      await session.run('load');
      await session.run('verify', 'b1');
      await session.run('verify', 'b2');
      list = [backups[0]];
      await session.run('refresh');
      return session.state.verificationErrors;
    });
    assert.deepEqual(errors, { b1: 'Backup file changed: tovik.sqlite' });
  });

  test('a restore stays busy restarting; a refused one forgets the verification and says why', async () => {
    const outcome = await page.evaluate(async () => {
      const { recoverySession } = await import(window.__tovikAssets['/src/recovery/recovery.js']);
      let restoreAnswer;
      const calls = [];
      const answers = {
        list_local_backups: () => [{ id: 'b1', createdAt: 1, fileCount: 2 }],
        verify_local_backup: () => ({ fileCount: 2, id: 'b1', verified: true }),
        request_local_restore: () => restoreAnswer(),
      };
      const session = recoverySession((command, args) => {
        calls.push([command, args]);
        return Promise.resolve().then(() => answers[command]());
      });
      await session.run('load');
      await session.run('verify', 'b1');
      restoreAnswer = () => Promise.reject('A backup file changed or is damaged');
      const refused = await session.run('restore', 'b1');
      const afterRefusal = { refused, busy: session.state.busy, error: session.state.error,
                             verified: Object.keys(session.state.verified) };
      await session.run('verify', 'b1');
      restoreAnswer = () => null;
      await session.run('restore', 'b1');
      const whileRestarting = await session.run('refresh');
      return { afterRefusal, busy: session.state.busy, notice: session.state.notice, whileRestarting,
               lastCall: calls.at(-1) };
    });
    assert.deepEqual(outcome, {
      afterRefusal: { refused: false, busy: null, error: 'A backup file changed or is damaged', verified: [] },
      busy: 'restarting',
      notice: 'Restore prepared. Tovik is restarting; tasks and campaigns will start paused.',
      whileRestarting: false,
      lastCall: ['request_local_restore', { id: 'b1' }],
    });
  });

  test('a backup with an unreadable manifest offers neither Verify nor Restore, a blocked one no Remove, and an unrestorable one says why', async () => {
    const rows = await page.evaluate(async () => {
      const { renderBackups } = await import(window.__tovikAssets['/src/recovery/recovery.js']);
      const state = { backups: [
        { id: 'backup-1', manifestError: 'The backup manifest is unreadable.' },
        { id: 'backup-2', createdAt: 2, fileCount: 1, removalBlockedReason: 'This backup is selected for the pending restore.' },
        { id: 'backup-3', createdAt: 3, fileCount: 2, removalBlockedReason: null,
          restoreBlockedReason: 'This backup cannot be restored. Could not resolve a.png: No such file or directory' },
      ], busy: null, error: null, notice: null, verified: {}, verificationErrors: {}, listUnreadable: false };
      const holder = document.createElement('div');
      holder.innerHTML = renderBackups(state);
      return [...holder.querySelectorAll('.backup-row')].map((row) => ({
        texts: [...row.querySelectorAll('p')].map((line) => line.textContent),
        buttons: [...row.querySelectorAll('button')].map((button) => button.textContent),
      }));
    });
    assert.deepEqual(rows, [
      { texts: ['The backup manifest is unreadable. Refresh after recovering the manifest.'], buttons: ['Remove…'] },
      { texts: ['1 file · Kept until you remove this backup'], buttons: ['Verify', 'Restore…'] },
      { texts: ['2 files · Kept until you remove this backup',
                'This backup cannot be restored. Could not resolve a.png: No such file or directory'],
        buttons: ['Verify', 'Remove…'] },
    ]);
  });

  test('receipts must account for the reviewed folders and a lost answer blocks other cleanups', async () => {
    const outcome = await page.evaluate(async () => {
      const { recoveryStorageSession } = await import(window.__tovikAssets['/src/recovery/recovery-storage.js']);
      const digest = 'a'.repeat(64);
      const item = (id, bytes) => ({ id, label: id, kind: 'backup_staging', eligible: true, bytes, fileCount: 1 });
      const items = [item('f1', 100), item('f2', 200)];
      const review = (ids) => ({
        ids, digest, items: items.filter((entry) => ids.includes(entry.id)),
        totalBytes: items.filter((entry) => ids.includes(entry.id)).reduce((total, entry) => total + entry.bytes, 0),
        fileCount: ids.length,
      });
      let cleanupAnswer;
      const answers = {
        list_recovery_storage: () => ({ items, totalBytes: 300, cleanupBlockedReason: null, cleanupOperations: [],
                                        completedCleanupOperations: [] }),
        preview_recovery_cleanup: (args) => review(args.ids),
        cleanup_recovery_storage: () => cleanupAnswer(),
      };
      const session = recoveryStorageSession((command, args) => Promise.resolve().then(() => answers[command](args)));
      const results = {};
      await session.load();
      session.select('f1', true);
      session.select('f2', true);
      await session.review();
      session.accept(true);
      cleanupAnswer = () => ({ operationId: 'o1', status: 'partial', removedIds: ['f1'], remainingIds: ['f2'],
                               reclaimedBytes: 150 });
      await session.cleanup();
      results.wrongBytes = session.state.error;

      await session.load();
      session.select('f1', true);
      session.select('f2', true);
      await session.review();
      session.accept(true);
      cleanupAnswer = () => Promise.reject(new Error('The connection to the workspace was lost.'));
      await session.cleanup();
      results.uncertain = session.state.uncertainCleanup;
      await session.load();
      session.select('f2', false);
      await session.review();
      results.different = session.state.error;
      return results;
    });
    assert.equal(outcome.wrongBytes,
      'The cleanup receipt did not account for the reviewed folders. Reload recovery storage to check its outcome.');
    assert.deepEqual(outcome.uncertain, { ids: ['f1', 'f2'], digest: 'a'.repeat(64) });
    assert.match(outcome.different, /^The earlier cleanup outcome is still unverified\./);
  });
});
