// Takes the picture of the booted workspace page for the documentation:
//
//   TOVIK_PAGE_TEST_HOST=<build>/tests/pages/page-test-host node tests/pages/screenshot.js [out.png]
//
// The page is the embedded one, served by the page test host against a fresh data
// directory, in headless Chromium at the desktop window's size.

import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { openWorkspace, pageFixture, waitForBoot } from './harness.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const output = path.resolve(process.argv[2] ?? path.join(root, 'docs/workspace-page.png'));

const fixture = await pageFixture();
try {
  const { page, problems } = await openWorkspace(fixture.browser, fixture.host, {
    beforeLoad: (p) => p.setViewport({ width: 1440, height: 940 }),
  });
  await waitForBoot(page);
  await page.screenshot({ path: output });
  if (problems.length > 0) console.error(problems.join('\n'));
  console.log(output);
} finally {
  await fixture.close();
}
