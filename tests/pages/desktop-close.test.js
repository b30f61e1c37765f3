// The real program in its real WebKitGTK window under an X server of its own: a task's plan
// changed in the editor and left unsaved is kept as the task's draft when the program ends
// by SIGTERM and when its window is closed as a window manager's close button closes it,
// and the next start continues that draft. The page is driven through WebKit's own remote
// inspector (WEBKIT_INSPECTOR_HTTP_SERVER, for this process only).

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { startWindow, until } from './webkit-inspector.js';

const program = process.env.TOVIK_PROGRAM;
const invoke = process.env.TOVIK_INVOKE;
const closeWindow = process.env.TOVIK_CLOSE_WINDOW;

let home;
let running = null;

const storeEnv = () => ({ ...process.env, XDG_DATA_HOME: path.join(home, 'data'), XDG_STATE_HOME: path.join(home, 'state') });

function invokeStored(command, args) {
  return JSON.parse(execFileSync(invoke, [command, JSON.stringify(args)], { env: storeEnv() }).toString());
}

// Starts the program under an X server of its own and connects to its page once it booted.
async function start() {
  running = await startWindow(program, { ...storeEnv(), XDG_CONFIG_HOME: path.join(home, 'config') });
  return running;
}

async function ended() {
  const { child, inspector } = running;
  await running.ended;
  inspector.close();
  child.stdout.destroy();
  child.stderr.destroy();
  running = null;
}

before(() => {
  home = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-desktop-close-'));
  fs.mkdirSync(path.join(home, 'config'));
});

after(async () => {
  if (running && running.child.exitCode === null) {
    process.kill(-running.child.pid, 'SIGTERM');
    await ended();
  }
  // A process of the program's that is still ending may write one last file meanwhile.
  fs.rmSync(home, { recursive: true, force: true, maxRetries: 10 });
});

// Opens the task's plan in the editor; answers the editor's status line and whether each
// step is on.
async function openEditor({ inspector }, id) {
  const page = (expression) => inspector.evaluate(expression);
  await inspector.settle(`(await import(document.querySelector('script[type="module"]').src)).navigate('worker', { id: ${JSON.stringify(id)} })`);
  await until('the plan map', () => page(`Boolean(document.querySelector('[data-plan-edit]'))`));
  await page(`document.querySelector('[data-plan-edit]').click()`);
  await until('the plan editor', () => page(`Boolean(document.querySelector('[data-plan-editor] [data-plan-toggle]'))`));
  return {
    status: await page(`document.querySelector('[data-plan-status]').textContent`),
    on: await page(`[...document.querySelectorAll('[data-plan-toggle]')].map((b) => b.getAttribute('aria-pressed'))`),
  };
}

const switchOff = ({ inspector }, stepId) => inspector.evaluate(`document.querySelector('[data-plan-toggle="${stepId}"]').click()`);

test('a changed plan left in the editor is kept as its draft when the program ends and when its window closes', async () => {
  const { worker } = invokeStored('save_worker', {
    input: {
      name: 'Closing keeper',
      purpose: 'Keeps its draft',
      scheduleType: 'manual',
      steps: [
        ...['A', 'B', 'C'].map((title) => ({
          stepType: 'create_items',
          label: `Make ${title}`,
          configJson: JSON.stringify({ items: [{ title }] }),
          isEnabled: true,
        })),
      ],
    },
  });
  const steps = invokeStored('get_worker', { id: worker.id }).plan.plan.steps.map((step) => step.id);

  const ways = [
    ['SIGTERM', ({ pid }) => process.kill(pid, 'SIGTERM')],
    ['the window’s close', ({ display }) => execFileSync(closeWindow, { env: { ...process.env, ...display } })],
  ];
  let expected = ['true', 'true', 'true'];
  for (const [index, [way, close]] of ways.entries()) {
    const shown = await start();
    const editor = await openEditor(shown, worker.id);
    assert.deepEqual(editor.on, expected, way);
    await switchOff(shown, steps[index]);
    expected = expected.map((on, i) => (i === index ? 'false' : on));
    close(shown);
    await ended();
    assert.equal(invokeStored('get_worker', { id: worker.id }).hasSavedPlanDraft, true, way);
  }

  const shown = await start();
  const editor = await openEditor(shown, worker.id);
  assert.equal(editor.status, 'Continuing your saved draft. The active task is unchanged.');
  assert.deepEqual(editor.on, ['false', 'false', 'true']);
});
