// The watch on what a click sets off (src/browser/pane/page_activity.js), run in a page's own
// world made of node's timers and events: the bridge's questions are asked through the
// document's events, as the bridge asks them, and each case says when the watch answers busy.

import test from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import vm from 'node:vm';

const source = readFileSync(new URL('../../src/browser/pane/page_activity.js', import.meta.url), 'utf8');
const token = 'tovik-test';
const settlingMs = 500;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page with the watch installed before its own scripts; its requests answer when the case
// says so.
function makePage() {
  const document = new EventTarget();
  const pending = [];
  class PageRequest extends EventTarget {
    readyState = 1;
    send() {}
    // Its status and headers came; the rest of the answer may never come.
    begin() {
      this.readyState = 2;
      this.dispatchEvent(new Event('readystatechange'));
    }
    answer() {
      this.readyState = 4;
      this.dispatchEvent(new Event('readystatechange'));
      this.dispatchEvent(new Event('loadend'));
    }
  }
  const window = {
    setTimeout, clearTimeout, setInterval, clearInterval, queueMicrotask,
    requestAnimationFrame: (callback) => setTimeout(() => callback(performance.now()), 16),
    cancelAnimationFrame: (id) => clearTimeout(id),
    fetch: (resource, options) => new Promise((resolve) => pending.push({resolve, options})),
  };
  window.top = window;
  const context = vm.createContext({window, document, Performance, performance, EventTarget, Event,
                                    XMLHttpRequest: PageRequest, Reflect, Promise});
  vm.runInContext(`${source}(${JSON.stringify(token)}, ${settlingMs});`, context);
  const send = (name) => document.dispatchEvent(new Event(`${token}:${name}`));
  return {
    window,
    Request: PageRequest,
    answerRequests: () => pending.splice(0).forEach(({resolve}) => resolve({ok: true})),
    // What each request not answered yet was sent with.
    pendingOptions: () => pending.map(({options}) => options),
    // The click's handlers run between the watch's start and the word that they ran.
    click: (handlers) => {
      send('watch');
      try {
        handlers(window);
      } finally {
        send('clicked');
      }
    },
    busy: () => {
      let busy = false;
      const hear = () => { busy = true; };
      document.addEventListener(`${token}:busy`, hear);
      send('ask');
      document.removeEventListener(`${token}:busy`, hear);
      return busy;
    },
    end: () => send('end'),
  };
}

const cases = [
  {
    name: 'a timer the click set, due within the settling time, until it ran',
    run: async (page) => {
      page.click((w) => w.setTimeout(() => {}, 120));
      const before = page.busy();
      await pause(200);
      return [before, page.busy()];
    },
    busy: [true, false],
  },
  {
    name: 'a timer the click set, due after the settling time, is not waited for',
    run: async (page) => {
      page.click((w) => w.setTimeout(() => {}, settlingMs + 400));
      return [page.busy()];
    },
    busy: [false],
  },
  {
    name: "the page's own loops, begun before the click, are not the click's",
    run: async (page) => {
      const w = page.window;
      let running = true;
      const loop = () => { if (running) w.setTimeout(loop, 20); };
      loop();
      const tick = w.setInterval(() => {}, 30);
      const frame = () => { if (running) w.requestAnimationFrame(frame); };
      frame();
      page.click(() => {});
      await pause(100);
      const busy = page.busy();
      running = false;
      w.clearInterval(tick);
      return [busy];
    },
    busy: [false],
  },
  {
    name: 'a request the click made, until it answered, and the timer its answer set',
    run: async (page) => {
      page.click((w) => { w.fetch('/check').then(() => w.setTimeout(() => {}, 100)); });
      await pause(50);
      const asking = page.busy();
      page.answerRequests();
      await pause(0);
      const answered = page.busy();
      await pause(150);
      return [asking, answered, page.busy()];
    },
    busy: [true, true, false],
  },
  {
    name: 'requests sent the old way, each until it ended or its answer began to come',
    run: async (page) => {
      const requests = [];
      page.click(() => {
        for (let count = 0; count < 2; count += 1) {
          const request = new page.Request();
          request.send();
          requests.push(request);
        }
      });
      const sent = page.busy();
      requests[0].answer();
      const one = page.busy();
      requests[1].begin();
      return [sent, one, page.busy()];
    },
    busy: [true, true, false],
  },
  {
    name: 'a beacon the click sent with keepalive is not waited for, and goes as the page sent it',
    run: async (page) => {
      page.click((w) => { w.fetch('/seen', {method: 'POST', keepalive: true}); });
      const options = page.pendingOptions();
      return [page.busy(), options.length === 1 && options[0].keepalive === true];
    },
    busy: [false, true],
  },
  {
    name: 'a chain of a frame and a timer, each begun by the last',
    run: async (page) => {
      page.click((w) => w.requestAnimationFrame(() => w.setTimeout(() => {}, 80)));
      const framed = page.busy();
      await pause(40);
      const timed = page.busy();
      await pause(150);
      return [framed, timed, page.busy()];
    },
    busy: [true, true, false],
  },
  {
    name: 'nothing counts once the watch ended',
    run: async (page) => {
      page.click((w) => w.setTimeout(() => {}, 100));
      page.end();
      return [page.busy()];
    },
    busy: [false],
  },
];

for (const c of cases) {
  test(c.name, async () => {
    assert.deepEqual(await c.run(makePage()), c.busy);
  });
}

test('the page still gets what the functions it calls answer', async () => {
  const page = makePage();
  let ran = 0;
  page.click((w) => {
    const id = w.setTimeout((value) => { ran += value; }, 10, 2);
    assert.equal(typeof id === 'object' || typeof id === 'number', true);
    w.clearTimeout(w.setTimeout(() => { ran += 100; }, 10));
  });
  await pause(50);
  assert.equal(ran, 2);
  assert.equal(page.busy(), false);
  assert.equal(page.window.setTimeout.name, 'setTimeout');
});
