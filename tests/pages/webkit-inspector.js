// Driving the real program's WebKitGTK window through WebKit's own remote inspector
// (WEBKIT_INSPECTOR_HTTP_SERVER, set for that process only): a free loopback port for it,
// waits with a limit, one connection that evaluates expressions in the page, and the
// program started under an X server of its own with that connection.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import net from 'node:net';

// A loopback port nobody listens on, for the inspector of a program about to start. It is
// taken below the range the system hands out to outgoing connections and to listen(0): a
// port from that range, free when looked at, was at times taken as the source port of one
// of the many loopback connections the other tests make before the program, still
// starting on a loaded machine, could listen on it. The range begins above 10080, a port
// that node's fetch and WebSocket refuse to reach.
function portRange() {
  try {
    const [low] = readFileSync('/proc/sys/net/ipv4/ip_local_port_range', 'utf8').trim().split(/\s+/).map(Number);
    if (low > 11000) return { low: 10100, high: low - 1 };
  } catch {
    // No such file: the usual range begins at 32768.
  }
  return { low: 10100, high: 32767 };
}

function listensFreely(port) {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.once('error', () => resolve(false));
    server.listen(port, '127.0.0.1', () => server.close(() => resolve(true)));
  });
}

export async function freePort() {
  const { low, high } = portRange();
  for (let attempt = 0; attempt < 200; ++attempt) {
    const port = low + Math.floor(Math.random() * (high - low + 1));
    if (await listensFreely(port)) return port;
  }
  throw new Error(`No free loopback port between ${low} and ${high}`);
}

export async function until(what, check, limitMs = 30000) {
  const end = Date.now() + limitMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`Timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

// `promise`, or a failure with `text` after `limitMs`.
function limited(promise, text, limitMs) {
  let timer;
  const limit = new Promise((resolve, reject) => {
    timer = setTimeout(() => reject(new Error(text)), limitMs);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

// `promise`, or a failure with `text` after 30 seconds.
export function bounded(promise, text) {
  return limited(promise, text, 30000);
}

// The inspector's number of the first page it lists at `address` (a prefix of the page's
// address), or null; the workspace page is number 1.
export async function inspectorPageNumber(port, address) {
  const listing = await (await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(10000) })).text();
  for (const row of listing.split('<tr>')) {
    const shown = /class="targeturl">([^<]*)</.exec(row);
    const socket = /socket\/1\/(\d+)\/WebPage/.exec(row);
    if (shown && socket && shown[1].replaceAll('&amp;', '&').startsWith(address)) return Number(socket[1]);
  }
  return null;
}

// One connection to the web view's inspector: evaluates expressions in the page, the
// workspace page unless another of the inspector's page numbers is given.
export async function connectInspector(port, pageNumber = 1) {
  const socket = await until('the inspector socket', async () => {
    const ws = new WebSocket(`ws://127.0.0.1:${port}/socket/1/${pageNumber}/WebPage`);
    // An attempt that neither opens nor fails (a server that took the connection and never
    // answers it) is given up after as long as the whole wait may last, so that the wait
    // ends; one that is only slow, its window busy starting, is waited for.
    let timer;
    const opened = await new Promise((resolve) => {
      ws.onopen = () => resolve(true);
      ws.onerror = () => resolve(false);
      timer = setTimeout(() => resolve(false), 30000);
    });
    clearTimeout(timer);
    if (!opened) ws.close();
    return opened ? ws : null;
  }).catch(async (failure) => {
    // What the port answers tells a window without its inspector from one whose page is
    // not listed.
    const listing = await fetch(`http://127.0.0.1:${port}/`, { signal: AbortSignal.timeout(5000) })
      .then((answer) => answer.text())
      .catch((error) => `no answer (${error.cause?.code ?? error.message})`);
    throw new Error(`${failure.message}; the inspector's port ${port} answered: ${listing.slice(0, 2000)}`);
  });
  const pending = new Map();
  let target = null;
  let targetReady;
  const ready = new Promise((resolve) => {
    targetReady = resolve;
  });
  let nextId = 1;
  let nextAnswer = 0;
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data);
    if (message.method === 'Target.targetCreated') {
      target = message.params.targetInfo.targetId;
      targetReady();
    } else if (message.method === 'Target.dispatchMessageFromTarget') {
      const inner = JSON.parse(message.params.message);
      pending.get(inner.id)?.(inner);
      pending.delete(inner.id);
    }
  };
  await bounded(ready, 'The inspector named no page.');
  return {
    // With `asPerson`, the page takes the evaluation for a person's action (a click that
    // may open a window).
    async evaluate(expression, { asPerson = false } = {}) {
      const id = nextId++;
      const answer = new Promise((resolve) => pending.set(id, resolve));
      const params = { expression, returnByValue: true, awaitPromise: true, emulateUserGesture: asPerson };
      const inner = { id, method: 'Runtime.evaluate', params };
      socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: target, message: JSON.stringify(inner) } }));
      const reply = await bounded(answer, `No answer from the page to ${expression}`);
      if (reply.error || reply.result?.wasThrown) throw new Error(`${expression}: ${JSON.stringify(reply)}`);
      return reply.result.result.value;
    },
    // The value of an async expression in the page. WebKit's inspector answers an
    // evaluation before its promise settles, so the page keeps the outcome and this reads
    // it back.
    async settle(expression) {
      const slot = `__inspectorAnswer${nextAnswer++}`;
      await this.evaluate(`void (async () => ${expression})().then(
        (value) => { window.${slot} = { value }; },
        (failure) => { window.${slot} = { error: String(failure?.message ?? failure) }; })`);
      const outcome = await until(`the page to answer ${expression}`, () => this.evaluate(`window.${slot}`));
      if ('error' in outcome) throw new Error(outcome.error);
      return outcome.value;
    },
    close() {
      socket.close();
    },
  };
}

// Starts `program` under an X server of its own (tests/app/with_private_display.cpp, named
// by TOVIK_WITH_PRIVATE_DISPLAY) with `env` and the inspector on a free port; answers it
// once its workspace page booted: `child` (the display's runner, in a process group of its
// own with the program; it ends the X server after the program and exits with the program's
// code), `pid` (the program's process), `display` (DISPLAY and XAUTHORITY of that server),
// `inspector`, the inspector's `port`, its standard output and error so far (`out`, `err`)
// and `ended` (the promise of the runner's end). `spawned`, when given, is handed that
// object as soon as the runner has started, with only `child`, `out`, `err`, `ended` and `port`
// yet, for a test that follows what a start says before its page has booted.
export async function startWindow(program, env, { spawned } = {}) {
  const runner = process.env.TOVIK_WITH_PRIVATE_DISPLAY;
  assert.ok(runner, 'TOVIK_WITH_PRIVATE_DISPLAY names the program that runs a command under an X server of its own');
  const port = await freePort();
  // The shell around the program reports its process (which the program takes over by
  // exec) and the display it got.
  const child = spawn(runner, ['sh', '-c', 'echo "pid=$$ display=$DISPLAY xauthority=$XAUTHORITY"; exec "$0"', program], {
    env: { ...env, WEBKIT_INSPECTOR_HTTP_SERVER: `127.0.0.1:${port}` },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  const shown = { child, out: '', err: '' };
  // The start's outcome is heard as the line that tells it comes.
  let heardBoot;
  const booted = new Promise((resolve) => {
    heardBoot = resolve;
  });
  child.stdout.on('data', (chunk) => {
    shown.out += chunk;
    if (shown.out.includes('tovik boot complete') || shown.out.includes('tovik boot failed')) heardBoot();
  });
  child.stderr.on('data', (chunk) => {
    shown.err += chunk;
  });
  shown.ended = new Promise((resolve) => child.once('exit', resolve));
  shown.port = port;
  spawned?.(shown);
  try {
    await limited(Promise.race([booted, shown.ended]), 'Timed out waiting for the workspace page to boot', 60000);
    assert.ok(shown.out.includes('tovik boot complete'), shown.out + shown.err);
    const [, pid, display, authority] = /pid=(\d+) display=(\S+) xauthority=(\S+)/.exec(shown.out);
    shown.pid = Number(pid);
    shown.display = { DISPLAY: display, XAUTHORITY: authority };
    shown.inspector = await connectInspector(port);
  } catch (failure) {
    // A start that failed leaves nothing running behind the test.
    if (child.exitCode === null) process.kill(-child.pid, 'SIGKILL');
    await shown.ended;
    throw failure;
  }
  return shown;
}
