// One headless Chromium that every page test file of a test run shares, each in a browser
// context of its own (its own cookies, storage and cache, as a fresh profile has): starting a
// browser costs about two seconds of processor time, paid once per run instead of once per
// file. CTest runs `start` before the first page test and `stop` after the last; the state
// file it is given says where the browser listens and which process it is.
//
//   node shared_browser.js start <state file>
//   node shared_browser.js stop <state file>

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { browserArguments } from './browser_arguments.js';

const [mode, stateFile] = process.argv.slice(2);
if (!['start', 'stop'].includes(mode) || !stateFile) {
  console.error('usage: node shared_browser.js start|stop <state file>');
  process.exit(2);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function isRunning(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Ends the browser a state file names, if it still runs, and removes its profile.
async function stop() {
  let state;
  try {
    state = JSON.parse(fs.readFileSync(stateFile, 'utf8'));
  } catch (error) {
    if (error.code === 'ENOENT') return;
    throw error;
  }
  if (isRunning(state.pid)) {
    process.kill(state.pid, 'SIGTERM');
    for (let waited = 0; isRunning(state.pid) && waited < 10_000; waited += 50) await sleep(50);
    if (isRunning(state.pid)) process.kill(state.pid, 'SIGKILL');
  }
  fs.rmSync(state.profile, { recursive: true, force: true });
  fs.rmSync(stateFile, { force: true });
}

async function start() {
  // A browser left by a run that was stopped before its end is ended first.
  await stop();
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tovik-page-chromium-shared-'));
  const log = fs.openSync(path.join(profile, 'browser.log'), 'w');
  const chromium = process.env.TOVIK_CHROMIUM || '/usr/bin/chromium';
  const child = spawn(chromium, [...browserArguments(profile), '--remote-debugging-port=0'], {
    detached: true,
    stdio: ['ignore', log, log],
  });
  child.unref();
  // Chromium writes the port and path it listens on into the profile once it is ready.
  const portFile = path.join(profile, 'DevToolsActivePort');
  for (let waited = 0; ; waited += 50) {
    const lines = fs.existsSync(portFile) ? fs.readFileSync(portFile, 'utf8').split('\n') : [];
    if (lines.length >= 2 && lines[1]) {
      const endpoint = `ws://127.0.0.1:${lines[0]}${lines[1]}`;
      fs.writeFileSync(stateFile, JSON.stringify({ endpoint, pid: child.pid, profile }));
      return;
    }
    if (child.exitCode !== null || waited > 60_000) {
      const said = fs.readFileSync(path.join(profile, 'browser.log'), 'utf8');
      if (isRunning(child.pid)) process.kill(child.pid, 'SIGKILL');
      fs.rmSync(profile, { recursive: true, force: true });
      throw new Error(`Chromium did not start (${chromium}):\n${said}`);
    }
    await sleep(50);
  }
}

await (mode === 'start' ? start() : stop());
