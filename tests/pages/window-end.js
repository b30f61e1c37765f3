// For the tests and the benchmark of the window's end: website pages that keep their web
// process busy, one whose script loops once it has loaded and two that loop as they go (in
// `pagehide`, in `unload`), each asking for /heard/<its name> once it has loaded, so the
// site knows the page runs; and the processes a program started, read from /proc.

import fs from 'node:fs';
import http from 'node:http';

const page = (name, script) =>
  `<!doctype html><title>${name}</title><p>${name}</p><script>${script}
addEventListener('load', () => fetch('/heard/${name}'));</script>`;

export const busyPages = {
  busy: page('busy', `addEventListener('load', () => setTimeout(() => { for (;;) {} }, 100));`),
  pagehide: page('pagehide', `addEventListener('pagehide', () => { for (;;) {} });`),
  unload: page('unload', `addEventListener('unload', () => { for (;;) {} });`),
};

// Serves busyPages on the loopback interface; answers its `origin`, `heard` (the names of
// the pages that have loaded, which the caller may clear) and `close()`.
export async function serveBusyPages() {
  const heard = new Set();
  const server = http.createServer((request, response) => {
    const name = request.url.slice(1);
    if (name.startsWith('heard/')) {
      heard.add(name.slice('heard/'.length));
      response.end('');
      return;
    }
    response.setHeader('content-type', 'text/html');
    response.end(busyPages[name] ?? '<!doctype html><p>none</p>');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, heard, close: () => server.close() };
}

// The state, parent and start time of a process, or null once it is gone. The command
// name in parentheses may hold spaces, so the fields are read after the last ')'.
function processStat(pid) {
  let text;
  try {
    text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  } catch {
    return null;
  }
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { state: fields[0], parent: Number(fields[1]), started: fields[19] };
}

// The processes `parent` started that are running, each with its start time, so that a
// number the system gives again later is not taken for the same process.
export function liveChildren(parent) {
  const found = [];
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = processStat(name);
    if (stat && stat.parent === parent && stat.state !== 'Z') found.push({ pid: Number(name), started: stat.started });
  }
  return found;
}

// The numbers of the processes of `children` (from liveChildren) that still run.
export function stillAlive(children) {
  return children
    .filter(({ pid, started }) => {
      const stat = processStat(pid);
      return stat && stat.started === started && stat.state !== 'Z';
    })
    .map(({ pid }) => pid);
}

// Waits for process `pid` to end (gone, or ended and not yet reaped), noting every
// process it starts meanwhile; answers the seconds from `asked` (a performance.now()) to
// its end and those processes (for stillAlive), or fails after `limitMs`.
export async function watchEnd(pid, asked, limitMs = 60000) {
  const children = new Map();
  for (;;) {
    const stat = processStat(pid);
    if (!stat || stat.state === 'Z') return { took: (performance.now() - asked) / 1000, children: [...children.values()] };
    if (performance.now() - asked > limitMs) throw new Error(`process ${pid} did not end within ${limitMs} ms`);
    for (const child of liveChildren(pid)) children.set(child.pid, child);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// Kills what is left of the windows a test started (each as startWindow answers it, with
// its X server), for the test's end.
export async function killStartedWindows(started) {
  for (const shown of started) {
    shown.inspector?.close();
    if (shown.child.exitCode === null) {
      process.kill(-shown.child.pid, 'SIGKILL');
      await shown.ended;
    }
  }
}
