// The switches of every Chromium the page tests drive, whether a file starts its own or
// the run shares one.

import puppeteer from 'puppeteer-core';

export const pageTestSwitches = [
  '--no-sandbox',
  '--headless',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--no-first-run',
  '--lang=en-US',
  '--disable-features=WebUIOmniboxPopup,WebUIOmniboxAimPopup,WebUIOmniboxFullPopup,PreloadTopChromeWebUI,WebUIReloadButton,WebUIToolbar',
];

// Every switch of a browser started by hand on `profile`: the page tests' own and those
// puppeteer adds to a browser it starts itself.
export function browserArguments(profile) {
  return puppeteer.defaultArgs({ headless: true, args: [...pageTestSwitches, `--user-data-dir=${profile}`] });
}
