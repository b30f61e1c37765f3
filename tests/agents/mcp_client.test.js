// The agent server driven by the official MCP SDK client as a real agent would start it,
// and by raw lines for the faults no well-behaved client sends. A temporary data
// directory holds a store with one shared question and one recurring link.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { createHash, createHmac } from 'node:crypto';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { McpError } from '@modelcontextprotocol/sdk/types.js';
import { z } from 'zod';

const tovik = process.env.TOVIK_BINARY;
const invoke = process.env.TOVIK_INVOKE;
const sharedCode = 'S'.repeat(43);
const recurringCode = 'R'.repeat(42) + '_';
let home;
let environment;

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

function digestOf(id, workerId, runId, createdAt, question, answerType, choices) {
  return sha256(JSON.stringify([id, workerId, runId, createdAt, { question, answerType, choices }]));
}

before(() => {
  home = mkdtempSync(path.join(tmpdir(), 'tovik-mcp-'));
  environment = { ...process.env, HOME: home, XDG_DATA_HOME: path.join(home, 'data') };
  execFileSync(invoke, ['list_workers'], { env: environment, stdio: 'ignore' });
  const dataDir = path.join(home, 'data', 'app.tovik.desktop');
  writeFileSync(path.join(dataDir, '.agent-questions.lock'), '');
  const far = Date.now() + 3_600_000;
  const choiceDigest = digestOf('q1', 'w1', 'r1', 100, 'Pick colours', 'single_choice', ['Red', 'Blue']);
  execFileSync('sqlite3', [path.join(dataDir, 'tovik.sqlite')], {
    input: `
INSERT INTO workers (id, name, purpose, created_at, updated_at) VALUES ('w1', 'Jobs', 'Finds jobs', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, created_at)
VALUES ('r1', 'w1', 'running', 1, 'manual', 1);
INSERT INTO worker_information_requests
       (id, worker_id, worker_run_id, question, created_at, expected_answer_type, suggested_choices_json)
VALUES ('q1', 'w1', 'r1', 'Pick colours', 100, 'single_choice', '["Red","Blue"]'),
       ('q2', 'w1', 'r1', 'Which city?', 200, 'short_text', '[]');
INSERT INTO agent_question_grants (request_id, token_hash, question_digest, expires_at)
VALUES ('q1', '${sha256(sharedCode)}', '${choiceDigest}', ${far});
INSERT INTO agent_question_links (token_hash, worker_id, first_request, blocks, prompt, kind, choices,
                                  boundary_rowid, created_at, expires_at)
VALUES ('${sha256(recurringCode)}', 'w1', 'q2', 1, 'Which city?', 'short_text', '[]', 2, 200, ${far});
`,
  });
});

after(() => rmSync(home, { recursive: true, force: true }));

test('an SDK client initializes, lists the five tools and calls each of them', async () => {
  const transport = new StdioClientTransport({ command: tovik, args: ['--mcp'], env: environment, stderr: 'pipe' });
  const client = new Client({ name: 'tovik-test', version: '1.0.0' });
  await client.connect(transport);
  try {
    assert.deepEqual(client.getServerVersion(), { name: 'tovik', version: '0.1.0' });
    assert.deepEqual(client.getServerCapabilities(), { tools: {} });

    const { tools } = await client.listTools();
    assert.deepEqual(tools.map((tool) => tool.name), [
      'draft_page_reader', 'draft_list_workflow', 'read_shared_question', 'suggest_question_answer',
      'next_matching_question',
    ]);

    const page = { url: 'https://example.com', collect: 'links', selector: 'a', limit: 5 };
    const reader = await client.callTool({
      name: 'draft_page_reader', arguments: { name: 'Links', purpose: 'Read links', pages: [page] },
    });
    assert.equal(reader.isError, undefined);
    assert.equal(reader.structuredContent.format, 'tovik.page-reader.v1');
    assert.ok(reader.content[0].text.startsWith('{"format":"tovik.page-reader.v1","reader":{'));

    const refused = await client.callTool({
      name: 'draft_list_workflow', arguments: { name: 'List', purpose: 'Sort', items: [], operations: [] },
    });
    assert.deepEqual(refused, {
      content: [{ type: 'text', text: 'Choose between one and twenty list operations.' }], isError: true,
    });

    const read = await client.callTool({ name: 'read_shared_question', arguments: { code: sharedCode } });
    assert.deepEqual(read.structuredContent, {
      answerType: 'single_choice', choices: ['Red', 'Blue'], question: 'Pick colours', suggestionReceived: false,
    });
    assert.equal(read.content[0].text, JSON.stringify(read.structuredContent));

    const suggested = await client.callTool({
      name: 'suggest_question_answer', arguments: { code: sharedCode, answer: 'Blue' },
    });
    assert.deepEqual(suggested.structuredContent, { status: 'awaiting_user_review' });

    const next = await client.callTool({ name: 'next_matching_question', arguments: { code: recurringCode } });
    const digest = digestOf('q2', 'w1', 'r1', 200, 'Which city?', 'short_text', []);
    const questionCode = createHmac('sha256', recurringCode).update(digest).digest('base64url');
    assert.equal(next.structuredContent.status, 'question');
    assert.equal(next.structuredContent.question, 'Which city?');
    assert.equal(next.structuredContent.code, questionCode);

    await assert.rejects(
      client.request({ method: 'resources/list', params: {} }, z.object({}).passthrough()),
      (error) => error instanceof McpError && error.code === -32601 && /Method not found\./.test(error.message),
    );
    const unavailable = await client.callTool({ name: 'read_shared_question', arguments: { code: 'x' } });
    assert.deepEqual(unavailable.content, [{
      type: 'text', text: 'This question code is unavailable. Ask the user to share the open question again.',
    }]);
    assert.equal(unavailable.isError, true);
  } finally {
    await client.close();
  }
});

test('faulty lines get their errors and the server keeps serving', async () => {
  const child = spawn(tovik, ['--mcp'], { env: environment, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const replies = [];
  lines.on('line', (line) => replies.push(line));
  const send = (text) => child.stdin.write(text + '\n');
  send('{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25",'
       + '"capabilities":{},"clientInfo":{"name":"raw","version":"1"}}}');
  send('{"jsonrpc":"2.0","method":"notifications/initialized"}');
  send('{"jsonrpc":"2.0","id":2,');
  send('x'.repeat(70_000));
  send('{"jsonrpc":"2.0","id":2.5,"method":"ping"}');
  send('{"jsonrpc":"2.0","id":3,"method":"prompts/list"}');
  send('{"jsonrpc":"2.0","id":4,"method":"tools/list"}');
  child.stdin.end();
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 0);
  assert.equal(replies.length, 6);
  assert.equal(JSON.parse(replies[0]).result.protocolVersion, '2025-11-25');
  assert.deepEqual(replies.slice(1, 5), [
    '{"error":{"code":-32700,"message":"Invalid JSON."},"id":null,"jsonrpc":"2.0"}',
    '{"error":{"code":-32600,"message":"Request exceeds 64 KiB."},"id":null,"jsonrpc":"2.0"}',
    '{"error":{"code":-32600,"message":"Invalid JSON-RPC request."},"id":null,"jsonrpc":"2.0"}',
    '{"error":{"code":-32601,"message":"Method not found."},"id":3,"jsonrpc":"2.0"}',
  ]);
  assert.equal(JSON.parse(replies[5]).result.tools.length, 5);
});

test('a closed output ends the connection with the sentence and exit code 1', async () => {
  const child = spawn(tovik, ['--mcp'], { env: environment, stdio: ['pipe', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  child.stdout.destroy();
  child.stdin.end('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 1);
  assert.match(errors, /^Tovik agent connection ended: /);
});
