// Every character beyond ASCII that the pages' files carry is drawn by a font that the
// machine has: a character no font draws shows as an empty box.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { openBrowserControls, openWorkspace, pageFixture, waitForBoot } from './harness.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const frontend = path.join(root, 'frontend');

// Each character beyond ASCII in the pages' markup, modules and style sheets, with the
// first file that has it.
function pageCharacters() {
  const found = new Map();
  const files = fs
    .readdirSync(frontend, { recursive: true })
    .filter((name) => /\.(html|js|css)$/.test(name))
    .sort();
  for (const file of files) {
    for (const character of fs.readFileSync(path.join(frontend, file), 'utf8').matchAll(/[^\u0000-\u007f]/gu)) {
      if (!found.has(character[0])) found.set(character[0], file);
    }
  }
  return found;
}

// The characters of `characters` that the page's own font family draws as the same picture
// as code points no font has (a private-use one and an unassigned one).
function undrawn(page, characters) {
  return page.evaluate((wanted) => {
    const canvas = document.createElement('canvas');
    canvas.width = 64;
    canvas.height = 64;
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const font = `40px ${getComputedStyle(document.body).fontFamily}`;
    const picture = (character) => {
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.font = font;
      context.fillText(character, 8, 48);
      return context.getImageData(0, 0, canvas.width, canvas.height).data.join(',');
    };
    const boxes = new Set([picture('\ue000'), picture('\u0378')]);
    return wanted.filter((character) => boxes.has(picture(character)));
  }, characters);
}

let fixture;
before(async () => {
  fixture = await pageFixture();
});
after(async () => fixture.close());

test('the workspace and browser-controls pages draw every character their files use', async () => {
  const characters = pageCharacters();
  assert.ok(characters.has('…'), 'the pages’ files were read');
  const listed = [...characters.keys()];
  const workspace = await openWorkspace(fixture.browser, fixture.host);
  await waitForBoot(workspace.page);
  const controls = await openBrowserControls(fixture.browser, fixture.host, { profile: 'glyphs' });
  await controls.page.waitForSelector('#select');
  for (const { page } of [workspace, controls]) {
    const missing = await undrawn(page, listed);
    assert.deepEqual(
      missing.map((character) => `${character} (U+${character.codePointAt(0).toString(16).toUpperCase()}) in ${characters.get(character)}`),
      [],
      `on ${page.url()}`,
    );
    await page.close();
  }
});
