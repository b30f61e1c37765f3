import { Realm } from 'puppeteer-core';
const wait = Realm.prototype.waitForFunction;
const ms = Number(process.env.POLL_MS || 30);
Realm.prototype.waitForFunction = function (fn, options = {}, ...args) {
  const polling = options.polling === undefined || options.polling === 'raf' ? ms : options.polling;
  return wait.call(this, fn, { ...options, polling }, ...args);
};
