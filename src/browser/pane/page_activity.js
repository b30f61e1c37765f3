// The watch on a page's own work that a click sets off, run in the page's own world of a
// task's website pane (page_activity_script.h says why and how).
//
// Runs at the start of every top-level document, before the page's own scripts, so that the
// functions it keeps are the engine's own. Work counts when it was begun by the watched
// click's handlers, or by code that such work ran in turn (a timer's callback, what runs
// once a request answered), and when it is due before the settling time ends: the page's
// own loops (animations, polling) that ran before the click make no click wait.
//
// Events, each on the document: "<token>:watch" begins watching a click, "<token>:clicked"
// says its handlers have run, "<token>:ask" is answered at once by "<token>:busy" while
// anything watched is pending, and by "<token>:requesting" too while a watched request is,
// "<token>:end" ends the watch.
((token, settlingMs) => {
  if (window.top !== window) return;
  const apply = Reflect.apply;
  const now = Performance.prototype.now.bind(performance);
  const dispatch = EventTarget.prototype.dispatchEvent;
  const listen = EventTarget.prototype.addEventListener;
  const MakeEvent = Event;
  const realSetTimeout = window.setTimeout;
  const realClearTimeout = window.clearTimeout;
  const realSetInterval = window.setInterval;
  const realClearInterval = window.clearInterval;
  const realFrame = window.requestAnimationFrame;
  const realCancelFrame = window.cancelAnimationFrame;
  const realFetch = window.fetch;
  const realSend = XMLHttpRequest.prototype.send;
  const then = Promise.prototype.then;
  const realMicrotask = window.queueMicrotask;
  const timers = new Set();
  const frames = new Set();
  let requests = 0;
  let watches = 0;      // how many watches began
  let watch = 0;        // the watch under way, 0 when none
  let watchUntil = 0;   // when its settling time ends
  let causes = 0;       // how many pieces of watched work are running now
  // The piece of work runs as one the click set off, and so do the promise reactions it
  // queues, up to a chain of `hops` of them: these run before any other task of the page,
  // which is why the count ends with them rather than with a timer, between whose turns
  // the page's own loops run too.
  const hops = 16;
  const release = () => {
    let left = hops;
    const hop = () => {
      left -= 1;
      if (left > 0) apply(realMicrotask, window, [hop]);
      else causes = Math.max(0, causes - 1);
    };
    apply(realMicrotask, window, [hop]);
  };
  const asCause = (body) => {
    causes += 1;
    try {
      return body();
    } finally {
      release();
    }
  };
  const watched = () => watch !== 0 && causes > 0;
  const dueInTime = (delay) => now() + Math.max(0, Number(delay) || 0) <= watchUntil;
  const wrapTimer = (real, keep) => function (handler, delay, ...rest) {
    if (typeof handler !== 'function' || !watched() || !dueInTime(delay)) return apply(real, this, arguments);
    const of = watch;
    let id = 0;
    const callback = function (...args) {
      if (!keep) timers.delete(id);
      return of === watch ? asCause(() => apply(handler, this, args)) : apply(handler, this, args);
    };
    id = apply(real, this, [callback, delay, ...rest]);
    timers.add(id);
    return id;
  };
  const wrapClear = (real) => function (id) {
    timers.delete(id);
    return apply(real, this, arguments);
  };
  const keepName = (wrapper, real) => {
    Object.defineProperty(wrapper, 'name', {value: real.name});
    Object.defineProperty(wrapper, 'length', {value: real.length});
    return wrapper;
  };
  window.setTimeout = keepName(wrapTimer(realSetTimeout, false), realSetTimeout);
  window.setInterval = keepName(wrapTimer(realSetInterval, true), realSetInterval);
  window.clearTimeout = keepName(wrapClear(realClearTimeout), realClearTimeout);
  window.clearInterval = keepName(wrapClear(realClearInterval), realClearInterval);
  window.requestAnimationFrame = keepName(function (callback) {
    if (typeof callback !== 'function' || !watched()) return apply(realFrame, this, arguments);
    const of = watch;
    let id = 0;
    id = apply(realFrame, this, [function (...args) {
      frames.delete(id);
      return of === watch ? asCause(() => apply(callback, this, args)) : apply(callback, this, args);
    }]);
    frames.add(id);
    return id;
  }, realFrame);
  window.cancelAnimationFrame = keepName(function (id) {
    frames.delete(id);
    return apply(realCancelFrame, this, arguments);
  }, realCancelFrame);
  // A request is pending until its answer began to come (its status and headers): what
  // follows of it may be a stream that never ends, and a page that waits for the answer
  // to move on acts once it came. The page's own reactions to the answer, queued after
  // this one, run as work the click set off. A beacon (a request sent with keepalive,
  // meant to outlive the page) is sent to be let go, and holds nothing.
  const begin = () => {
    const of = watch;
    requests += 1;
    let ended = false;
    return () => {
      if (ended || of !== watch) return;
      ended = true;
      requests -= 1;
      asCause(() => {});
    };
  };
  const readyStateGetter = (Object.getOwnPropertyDescriptor(XMLHttpRequest.prototype, 'readyState') || {}).get;
  const readyState = (request) => (readyStateGetter ? apply(readyStateGetter, request, []) : request.readyState);
  const RequestType = window.Request;
  const isBeacon = (resource, options) => (options !== null && typeof options === 'object' && options.keepalive === true) ||
    (typeof RequestType === 'function' && resource instanceof RequestType && resource.keepalive === true);
  if (typeof realFetch === 'function') {
    window.fetch = keepName(function (...args) {
      if (!watched() || isBeacon(args[0], args[1])) return apply(realFetch, this, args);
      const end = begin();
      try {
        const answer = apply(realFetch, this, args);
        apply(then, answer, [end, end]);
        return answer;
      } catch (error) {
        end();
        throw error;
      }
    }, realFetch);
  }
  XMLHttpRequest.prototype.send = keepName(function (...args) {
    if (!watched()) return apply(realSend, this, args);
    const end = begin();
    const request = this;
    apply(listen, this, ['readystatechange', () => {
      if (readyState(request) >= 2) end();
    }]);
    apply(listen, this, ['loadend', end, {once: true}]);
    try {
      return apply(realSend, this, args);
    } catch (error) {
      end();
      throw error;
    }
  }, realSend);

  const on = (name, handler) => apply(listen, document, [`${token}:${name}`, handler]);
  on('watch', () => {
    watches += 1;
    watch = watches;
    watchUntil = now() + settlingMs;
    timers.clear();
    frames.clear();
    requests = 0;
    causes += 1;
  });
  on('clicked', release);
  on('ask', () => {
    if (watch !== 0 && (timers.size > 0 || frames.size > 0 || requests > 0))
      apply(dispatch, document, [new MakeEvent(`${token}:busy`)]);
    if (watch !== 0 && requests > 0)
      apply(dispatch, document, [new MakeEvent(`${token}:requesting`)]);
  });
  on('end', () => {
    watch = 0;
    causes = 0;
    timers.clear();
    frames.clear();
    requests = 0;
  });
})
