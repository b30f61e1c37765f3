// For the tests and the benchmark of the window's end: website pages that keep their web
// process busy, one whose script loops once it has loaded and two that loop as they go (in
// `pagehide`, in `unload`), each asking for /heard/<its name> once it has loaded, so the
// site knows the page runs; pages that keep loading, with website panes and runs on them;
// and the processes a program started, read from /proc.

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

// The processes of `children` (from liveChildren) still running once they have all ended
// or `limitMs` has passed, whichever comes first: a process that was asked to end is gone
// within moments, and this wait measures nothing.
export async function leftAfter(children, limitMs = 1000) {
  const end = performance.now() + limitMs;
  for (;;) {
    const left = stillAlive(children);
    if (left.length === 0 || performance.now() >= end) return left;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Waits for process `pid` to end (gone, or ended and not yet reaped), noting every
// process it starts meanwhile; answers the seconds from `asked` (a performance.now()) to
// its end and those processes (for stillAlive), or fails after `limitMs`. Each look reads
// only the processes that are new since the last one: a process is started by its parent
// and never becomes another's child later but by its parent's end, and the system hands a
// number out again only after all others, so a number listed at both looks is the same process.
export async function watchEnd(pid, asked, limitMs = 60000) {
  const children = new Map();
  let parents = new Map();
  for (;;) {
    const stat = processStat(pid);
    if (!stat || stat.state === 'Z') return { took: (performance.now() - asked) / 1000, children: [...children.values()] };
    if (performance.now() - asked > limitMs) throw new Error(`process ${pid} did not end within ${limitMs} ms`);
    const listed = new Map();
    for (const name of fs.readdirSync('/proc')) {
      if (!/^\d+$/.test(name)) continue;
      let parent = parents.get(name);
      if (parent === undefined) {
        const found = processStat(name);
        if (!found) continue;
        parent = found.parent;
        if (parent === pid && found.state !== 'Z') children.set(Number(name), { pid: Number(name), started: found.started });
      }
      listed.set(name, parent);
    }
    parents = listed;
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

// Pages that keep loading: each answers its head at once and the rest a moment later, and
// once loaded sends itself on to the next one (to the other loopback name every other time,
// another site, so that WebKit may give it a process of its own). `other(url, response)`
// answers first and says whether it did. Answers the site's `origin` and `close()`.
export async function serveLoadingPages(other = () => false) {
  let port = 0;
  const server = http.createServer((request, response) => {
    const url = request.url;
    response.setHeader('content-type', 'text/html');
    if (other(url, response)) return;
    const step = Number(/(\d+)$/.exec(url)?.[1] ?? 0);
    const host = step % 2 ? 'localhost' : '127.0.0.1';
    const next = `http://${host}:${port}${url.replace(/\d*$/, '')}${step + 1}`;
    response.write(`<!doctype html><title>loading</title><p>${url}</p>`);
    setTimeout(() => response.end(`<script>setTimeout(() => { location.href = ${JSON.stringify(next)}; }, 50);</script>`), 400);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
  return { origin: `http://127.0.0.1:${port}`, close: () => server.close() };
}

// Saves, through `invokeStored(command, args)`, three website sessions whose panes keep
// loading and three active tasks whose runs open such pages in sessions of their own;
// answers their ids (`paneProfiles`, `runTasks`).
export function saveLoadingWork(invokeStored, origin) {
  const paneProfiles = ['pane-a', 'pane-b', 'pane-c'];
  for (const id of paneProfiles)
    invokeStored('save_browser_profile', { input: { id, name: id, siteName: 'Loading site', startUrl: `${origin}/${id}/0` } });
  const runTasks = [];
  for (const name of ['run-a', 'run-b', 'run-c']) {
    invokeStored('save_browser_profile', { input: { id: name, name, siteName: 'Loading site', startUrl: `${origin}/${name}/start/0` } });
    const { worker } = invokeStored('save_worker', {
      input: {
        name: `Reads ${name}`,
        purpose: 'Opens pages that keep loading',
        scheduleType: 'manual',
        browserProfileId: name,
        steps: [0, 1, 2].map((n) => ({ stepType: 'open_page', label: `Open ${n}`, configJson: JSON.stringify({ url: `${origin}/${name}/open${n}/0` }) })),
      },
    });
    invokeStored('set_worker_status', { id: worker.id, status: 'active' });
    runTasks.push(worker.id);
  }
  return { paneProfiles, runTasks };
}

// The workspace page's call of `command`, for the inspector to evaluate, not waiting for
// its answer.
export const pageCall = (command, args) =>
  `void window.webkit.messageHandlers.tovik.postMessage({ cmd: ${JSON.stringify(command)}, args: ${JSON.stringify(args)} })`;

// Opens the panes of `work` (saveLoadingWork) through the workspace page's `inspector` and,
// a moment later, starts its runs; returns `lead` ms after the runs were asked for.
export async function panesLoadingAndRunsStarting(inspector, work, lead = 0) {
  for (const id of work.paneProfiles) await inspector.evaluate(pageCall('open_browser_profile', { id }));
  await new Promise((resolve) => setTimeout(resolve, 300));
  for (const id of work.runTasks) await inspector.evaluate(pageCall('start_live_worker', { id }));
  await new Promise((resolve) => setTimeout(resolve, lead));
}
