// The style sheets of the pages: every one parses without a single error under a strict
// parser, and the browser keeps every rule that the parser found. A missing brace, a stray
// word or a selector the browser does not know makes the browser drop or swallow rules
// without a word, and the pages then show bare controls.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import postcss from 'postcss';

import { newVisiblePage, pageFixture } from './harness.js';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const frontend = path.join(root, 'frontend');

// The files under frontend/ whose name ends in `extension`, by their path from frontend/
// ("src/styles.css").
function frontendFiles(extension) {
  return fs
    .readdirSync(frontend, { recursive: true })
    .filter((name) => name.endsWith(extension))
    .map((name) => name.split(path.sep).join('/'))
    .sort();
}

const styleSheets = frontendFiles('.css');

// A selector or prelude without what the browser writes differently: white space, quotes
// and a universal selector before a class, id, attribute or pseudo-class ("*::before").
const compact = (text) =>
  text
    .replace(/\s+/g, '')
    .replace(/["']/g, '')
    .replace(/\*(?=[.#[:])/g, '');
const keyframeSelector = (text) =>
  text
    .split(',')
    .map((part) => ({ from: '0%', to: '100%' })[part.trim()] ?? part.trim())
    .join(',');

// Every rule of a parsed sheet in document order, one line each: a style rule by its
// selector, a keyframe by its offsets, an at-rule by its name and prelude; the rules inside
// an at-rule follow it, indented.
function outlineOf(container, depth = 0, inKeyframes = false) {
  const lines = [];
  for (const node of container.nodes ?? []) {
    const indent = '  '.repeat(depth);
    if (node.type === 'rule') {
      lines.push(indent + compact(inKeyframes ? keyframeSelector(node.selector) : node.selector));
    } else if (node.type === 'atrule') {
      lines.push(`${indent}@${node.name} ${compact(node.params)}`.trimEnd());
      lines.push(...outlineOf(node, depth + 1, node.name === 'keyframes'));
    }
  }
  return lines;
}

// Parses `css` strictly: the parser's own errors (an unclosed block or string, an unknown
// word, an unexpected brace) and what it accepts but a browser would not apply as written
// (a rule inside a style rule, which is what a forgotten closing brace leaves, and a
// declaration without a property or a value).
function parseStrictly(css, file) {
  let parsed;
  try {
    parsed = postcss.parse(css, { from: file });
  } catch (failure) {
    return { problems: [`${file}:${failure.line}:${failure.column}: ${failure.reason}`], outline: [] };
  }
  const problems = [];
  const where = (node) => `${file}:${node.source.start.line}:${node.source.start.column}`;
  parsed.walk((node) => {
    if (node.type === 'rule' && node.parent.type === 'rule') {
      problems.push(`${where(node)}: the rule “${node.selector}” stands inside the rule “${node.parent.selector}”`);
    } else if (node.type === 'decl' && (node.prop.trim() === '' || node.value.trim() === '')) {
      problems.push(`${where(node)}: the declaration “${node.toString()}” lacks a property or a value`);
    }
  });
  return { problems, outline: outlineOf(parsed) };
}

function readSheet(file) {
  return parseStrictly(fs.readFileSync(path.join(frontend, file), 'utf8'), `frontend/${file}`);
}

describe('style sheets', () => {
  test('the strict parser reports the faults that make a browser drop rules', () => {
    const cases = [
      { name: 'an unclosed block', css: '.a { color: red;\n.b { color: blue; }', problem: /Unclosed block|stands inside/ },
      { name: 'a stray closing brace', css: '.a { color: red; } }', problem: /Unexpected }/ },
      { name: 'a missing colon', css: '.a { color red; }', problem: /Unknown word/ },
      { name: 'an unclosed string', css: '.a { content: "x; }', problem: /Unclosed string/ },
      { name: 'a rule inside a rule', css: '.a { color: red; .b { color: blue; } }', problem: /stands inside the rule “\.a”/ },
      { name: 'a value left out', css: '.a { color: ; }', problem: /lacks a property or a value/ },
    ];
    for (const { name, css, problem } of cases) {
      const { problems } = parseStrictly(css, 'case.css');
      assert.equal(problems.length, 1, `${name}: ${problems.join('; ')}`);
      assert.match(problems[0], problem, name);
    }
    assert.deepEqual(parseStrictly('.a > .b, .c[x="y"] { color: red; }\n@media (max-width: 9px) { .d { margin: 0; } }', 'case.css'), {
      problems: [],
      outline: ['.a>.b,.c[x=y]', '@media (max-width:9px)', '  .d'],
    });
  });

  test('every style sheet under frontend/ parses without an error', () => {
    assert.ok(styleSheets.includes('src/styles.css'), styleSheets.join(', '));
    for (const file of styleSheets) {
      const { problems, outline } = readSheet(file);
      assert.deepEqual(problems, [], file);
      assert.ok(outline.length > 0, `${file} has no rule`);
    }
  });
});

describe('style sheets in the browser', () => {
  let fixture;
  before(async () => {
    fixture = await pageFixture();
  });
  after(async () => fixture?.close());

  // The style sheets each page of frontend/ links, by their paths from frontend/.
  function linkedSheets() {
    const pages = new Map();
    for (const html of frontendFiles('.html')) {
      const markup = fs.readFileSync(path.join(frontend, html), 'utf8');
      const links = [...markup.matchAll(/<link\s[^>]*rel="stylesheet"[^>]*href="([^"]+)"/g)].map((m) =>
        path.posix.join(path.posix.dirname(html), m[1]),
      );
      if (links.length > 0) pages.set(html, links);
    }
    return pages;
  }

  test('each page keeps every rule of the style sheets it links', async () => {
    const pages = linkedSheets();
    const checked = new Set();
    // The served, hashed name of each sheet ("/src/styles.<hash>.css") back to its file.
    const fileOf = new Map(Object.entries(fixture.host.assets).map(([plain, served]) => [served, plain.slice(1)]));
    for (const [html, sheets] of pages) {
      const page = await newVisiblePage(fixture.browser);
      await page.goto(`${fixture.host.origin}/${html}`, { waitUntil: 'load' });
      // Each rule the browser keeps as its depth, its at-rule name (none for a style rule or
      // a keyframe) and its selector or prelude.
      const kept = await page.evaluate(() => {
        const outline = (rules, depth = 0) =>
          [...rules].flatMap((rule) => {
            if (rule instanceof CSSStyleRule) {
              // A rule nested in a style rule is listed too, so that it shows as a difference.
              return [[depth, '', rule.selectorText], ...outline(rule.cssRules, depth + 1)];
            }
            if (rule instanceof CSSKeyframeRule) return [[depth, '', rule.keyText]];
            if (rule instanceof CSSKeyframesRule) return [[depth, '@keyframes', rule.name], ...outline(rule.cssRules, depth + 1)];
            if (rule instanceof CSSMediaRule) return [[depth, '@media', rule.media.mediaText], ...outline(rule.cssRules, depth + 1)];
            if (rule instanceof CSSSupportsRule) return [[depth, '@supports', rule.conditionText], ...outline(rule.cssRules, depth + 1)];
            return [[depth, '', rule.cssText]];
          });
        return [...document.styleSheets]
          .filter((sheet) => sheet.href)
          .map((sheet) => ({ path: new URL(sheet.href).pathname, rules: outline(sheet.cssRules) }));
      });
      for (const sheet of kept) {
        sheet.outline = sheet.rules.map(([depth, name, text]) => `${'  '.repeat(depth)}${name ? `${name} ` : ''}${compact(text)}`);
      }
      await page.close();
      const loaded = kept.map((sheet) => fileOf.get(sheet.path) ?? sheet.path);
      assert.deepEqual(loaded.sort(), [...sheets].sort(), `the style sheets ${html} loads`);
      for (const sheet of kept) {
        const file = fileOf.get(sheet.path);
        const { problems, outline } = readSheet(file);
        assert.deepEqual(problems, [], file);
        const first = outline.findIndex((line, index) => sheet.outline[index] !== line);
        const differs = first === -1 ? outline.length : first;
        assert.ok(
          first === -1 && sheet.outline.length === outline.length,
          `${html} keeps ${sheet.outline.length} of the ${outline.length} rules of ${file}; ` +
            `rule ${differs + 1} is “${outline[differs]}” in the file and “${sheet.outline[differs]}” in the browser`,
        );
        checked.add(file);
      }
    }
    assert.deepEqual([...checked].sort(), styleSheets, 'every style sheet is linked by a page');
  });
});
