// Answering a task's questions in the workspace page, against the real commands: the
// answer controls, answering, continuing without an answer, cancelling, keeping what the
// user typed across a redraw, and the question entries of the other views.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { after, before, beforeEach, describe, test } from 'node:test';

import { openWorkspace, pageFixture, text, waitForBoot } from './harness.js';

let fixture;
let page;
let problems;
let workerId;

const openPageStep = {
  stepType: 'open_page',
  label: 'Open the page',
  configJson: JSON.stringify({ url: 'https://example.com/' }),
  isEnabled: true,
};

function sql(statement) {
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(fixture.host.dataDir, 'tovik.sqlite'), statement]);
}

async function invoke(cmd, args) {
  const reply = await fixture.host.invoke(cmd, args);
  if (Object.hasOwn(reply, 'error')) throw new Error(`${cmd}: ${reply.error}`);
  return reply.ok;
}

async function ask(input) {
  return invoke('request_worker_information', { input: { workerId, ...input } });
}

async function questionsOf() {
  return invoke('list_information_requests', { workerId, openOnly: false });
}

// Opens the task page's Task tab, as "Review question" and the question updates do.
async function showQuestions(questionId = null) {
  await page.evaluate(() => {
    document.getElementById('notice').textContent = '';
  });
  await page.evaluate(
    async (id, questionId) => {
      const shell = await import(window.__tovikAssets['/src/shell.js']);
      await shell.navigate('worker', { id, tab: 'task', questionId });
    },
    workerId,
    questionId,
  );
  await page.waitForSelector('#page [data-view="worker"] [data-question-review]');
}

function panel(id) {
  return `#page [data-question-panel="${id}"]`;
}

async function waitForNotice(expected) {
  await page.waitForFunction(
    (expected) => document.getElementById('notice').textContent === expected,
    { timeout: 10000 },
    expected,
  );
}

before(async () => {
  fixture = await pageFixture();
  ({ page, problems } = await openWorkspace(fixture.browser, fixture.host));
  await waitForBoot(page);
});
after(async () => fixture.close());

beforeEach(async () => {
  sql('DELETE FROM worker_information_requests;');
  const saved = await invoke('save_worker', {
    input: { name: 'Apartment finder', purpose: 'Finds flats', scheduleType: 'manual', steps: [openPageStep] },
  });
  workerId = saved.worker.id;
});

describe('answering a question on the task page', () => {
  test('an answer is sent as JSON with its scope and the task goes on', async () => {
    const asked = await ask({
      question: 'What is your budget?',
      expectedAnswerType: 'number',
      whyRequired: 'Listings above it are skipped.',
      allowedAnswerScopesJson: '["use_this_time","remember_for_future_tasks"]',
    });
    await showQuestions();
    assert.equal(await page.$eval('[data-task-actions] .btn-primary', (b) => b.textContent), 'Review question');
    assert.equal(await page.$eval(`${panel(asked.id)} header h2`, (h) => h.textContent), 'What is your budget?');
    assert.equal(await page.$eval(`${panel(asked.id)} .eyebrow`, (p) => p.textContent), 'Tovik needs one more thing');
    assert.equal(
      await page.$eval(`${panel(asked.id)} .question-why`, (p) => p.textContent),
      'Listings above it are skipped.',
    );
    assert.equal(await page.$eval('input[name="information-scope"]:checked', (i) => i.value), 'use_this_time');

    await page.type(`${panel(asked.id)} [data-information-answer]`, '1500');
    await page.click(`${panel(asked.id)} input[value="remember_for_future_tasks"]`);
    await page.click(`${panel(asked.id)} button[type="submit"]`);
    await waitForNotice('Tovik will remember that for compatible future tasks.');
    const [stored] = await questionsOf();
    assert.equal(stored.status, 'resolved');
    assert.equal(stored.answerJson, '1500');
    assert.equal(stored.answerScope, 'remember_for_future_tasks');
    // The answered question left the review, and the task no longer asks for one.
    await page.waitForFunction((selector) => !document.querySelector(selector), {}, panel(asked.id));
    assert.notEqual(await page.$eval('[data-task-actions] .btn-primary', (b) => b.textContent), 'Review question');
    assert.deepEqual(problems, []);
  });

  test('the Updates badge follows a question that opens and is answered while the task page stays open', async () => {
    const badge = () => page.evaluate(() => {
      const count = document.getElementById('nav-result-count');
      return count.hidden ? '' : count.textContent;
    });
    await showQuestions();
    assert.equal(await badge(), '');
    const asked = await ask({ question: 'Which street?' });
    // The background look at the pending questions (as each change of the page's visibility
    // starts it) raises the badge on the task page, with no navigation.
    await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
    await page.waitForFunction(() => document.getElementById('nav-result-count').textContent === '1');
    await showQuestions();
    await page.type(`${panel(asked.id)} [data-information-answer]`, 'Main Street');
    await page.click(`${panel(asked.id)} button[type="submit"]`);
    await waitForNotice('Answer used for this time.');
    // The refresh after the answer reads the questions too: the badge clears at once.
    assert.equal(await badge(), '');
    assert.deepEqual(problems, []);
  });

  test('Review question focuses the answer', async () => {
    const asked = await ask({ question: 'Which city?' });
    await showQuestions();
    await page.click('[data-task-actions] [data-focus-questions]');
    await page.waitForFunction(() => document.activeElement?.hasAttribute('data-information-answer'));
    assert.equal(await page.evaluate(() => document.activeElement.closest('[data-question-panel]').dataset.questionPanel), asked.id);
  });

  test('an empty answer is refused in the form and focus returns to the control', async () => {
    const text = await ask({ question: 'Which city?' });
    const yesNo = await ask({ question: 'Pets allowed?', expectedAnswerType: 'yes_no' });
    await showQuestions(yesNo.id);
    await page.click(`${panel(yesNo.id)} button[type="submit"]`);
    assert.equal(
      await page.$eval(`${panel(yesNo.id)} [data-question-error]`, (p) => p.textContent),
      'Add an answer before continuing.',
    );
    assert.equal(await page.evaluate(() => document.activeElement.name), 'information-answer-yes-no');

    await page.select('#page [data-question-chooser]', text.id);
    assert.equal(await page.$eval(panel(text.id), (p) => p.hidden), false);
    await page.type(`${panel(text.id)} [data-information-answer]`, '   ');
    await page.click(`${panel(text.id)} button[type="submit"]`);
    assert.equal(
      await page.$eval(`${panel(text.id)} [data-question-error]`, (p) => p.textContent),
      'Add an answer before continuing.',
    );
    assert.equal(await page.evaluate(() => document.activeElement.hasAttribute('data-information-answer')), true);
    assert.ok((await questionsOf()).every((q) => q.status === 'open'));
  });

  test('answering one of two questions keeps what was typed into the other', async () => {
    const first = await ask({ question: 'Which city?' });
    const second = await ask({
      question: 'Move-in month?',
      allowedAnswerScopesJson: '["use_this_time","remember_for_future_tasks"]',
    });
    await showQuestions(second.id);
    await page.type(`${panel(second.id)} [data-information-answer]`, 'June');
    await page.click(`${panel(second.id)} input[value="remember_for_future_tasks"]`);
    await page.select('#page [data-question-chooser]', first.id);
    await page.type(`${panel(first.id)} [data-information-answer]`, 'Lisbon');
    await page.click(`${panel(first.id)} button[type="submit"]`);
    await waitForNotice('Answer used for this time.');
    await page.waitForFunction((selector) => !document.querySelector(selector), {}, panel(first.id));
    assert.equal(await page.$eval(`${panel(second.id)} [data-information-answer]`, (i) => i.value), 'June');
    assert.equal(
      await page.$eval(`${panel(second.id)} input[name="information-scope"]:checked`, (i) => i.value),
      'remember_for_future_tasks',
    );
  });

  test('an answer sent after the question was answered elsewhere shows the system error and redraws', async () => {
    const asked = await ask({ question: 'Which city?' });
    await showQuestions();
    await invoke('answer_information_request', {
      input: { id: asked.id, reviewRevision: asked.reviewRevision, answerJson: '"Porto"', remember: false },
    });
    await page.type(`${panel(asked.id)} [data-information-answer]`, 'Lisbon');
    await page.click(`${panel(asked.id)} button[type="submit"]`);
    await waitForNotice('This question has been closed or dismissed.');
    assert.equal(await page.$eval('#notice', (n) => n.dataset.tone), 'error');
    await page.waitForFunction((selector) => !document.querySelector(selector), {}, panel(asked.id));
  });

  test('a saved answer whose continuation failed offers Try again', async () => {
    const asked = await ask({ question: 'Which day?', contextJson: '{"resumeKind":"message_draft","draftId":"d1"}' });
    await showQuestions();
    await page.type(`${panel(asked.id)} [data-information-answer]`, 'Tuesday');
    await page.click(`${panel(asked.id)} button[type="submit"]`);
    await page.waitForSelector(`${panel(asked.id)} [data-question-action="retry"]`);
    assert.match(
      await page.$eval(panel(asked.id), (p) => p.textContent),
      /Your answer is saved\. Try again to finish this task\./,
    );
    sql(`UPDATE worker_information_requests SET context_json='{}' WHERE id='${asked.id}'`);
    await page.click(`${panel(asked.id)} [data-question-action="retry"]`);
    await waitForNotice('Saved answer processed.');
    assert.equal((await questionsOf())[0].status, 'resolved');
  });
});

describe('closing a question without an answer', () => {
  test('the safe alternative is offered under its own label', async () => {
    const asked = await ask({
      question: 'Which floor?',
      safeAlternativeJson: '{"id":"any","label":"Any floor is fine"}',
      canContinueWithoutAnswer: true,
    });
    await showQuestions();
    const skip = `${panel(asked.id)} [data-question-action="skip"]`;
    assert.equal(await page.$eval(skip, (b) => b.textContent), 'Any floor is fine');
    await page.click(skip);
    await waitForNotice('Safe alternative selected.');
    assert.equal((await questionsOf())[0].status, 'skipped');
  });

  test('cancelling asks first, in the danger tone, and cancels the paused task', async () => {
    const asked = await ask({ question: 'Which floor?' });
    await showQuestions();
    assert.equal(await page.$(`${panel(asked.id)} [data-question-action="skip"]`), null);
    await page.click(`${panel(asked.id)} [data-question-action="cancel"]`);
    await page.waitForSelector('#confirm-dialog[open]');
    assert.equal(await text(page, '#confirm-dialog [data-confirm-title]'), 'Cancel this paused task?');
    assert.equal(
      await text(page, '#confirm-dialog [data-confirm-body]'),
      'Tovik closes the questions for this run and stops waiting for an answer.',
    );
    assert.equal(await text(page, '#confirm-dialog [data-confirm-accept]'), 'Cancel task');
    await page.click('#confirm-dialog [data-confirm-accept]');
    await waitForNotice('Task cancelled.');
    assert.equal((await questionsOf())[0].status, 'cancelled');
  });
});

describe('answer controls', () => {
  test('each answer type gets its own control', async () => {
    const rows = await page.evaluate(async () => {
      const { renderQuestionCard } = await import(window.__tovikAssets['/src/questions/question-answers.js']);
      const holder = document.createElement('div');
      const describe = (type, extra = {}) => {
        holder.innerHTML = renderQuestionCard({
          id: 'q', workerId: 'w', question: 'Q', status: 'open', reviewRevision: 'r',
          expectedAnswerType: type, suggestedChoicesJson: '[]', allowedAnswerScopesJson: '["use_this_time"]',
          ...extra,
        });
        const field = holder.querySelector('[data-information-answer]');
        const choices = [...holder.querySelectorAll('input[name^="information-answer-"]')].map((i) => `${i.type}:${i.value}`);
        return `${type}: ${field ? `${field.tagName.toLowerCase()}/${field.type}/${field.placeholder}` : choices.join(',')}${holder.querySelector('agent-question') ? ' +agent' : ''}`;
      };
      return [
        describe('yes_no'),
        describe('approval'),
        describe('single_choice', { suggestedChoicesJson: '["Red","Blue"]' }),
        describe('multiple_choice', { suggestedChoicesJson: '["Red","Blue"]' }),
        describe('multiple_choice'),
        describe('long_text'),
        describe('date'),
        describe('date_time'),
        describe('price'),
        describe('url'),
        describe('location'),
        describe('contact_information'),
        describe('short_text'),
      ];
    });
    assert.deepEqual(rows, [
      'yes_no: radio:true,radio:false +agent',
      'approval: radio:true,radio:false',
      'single_choice: radio:Red,radio:Blue +agent',
      'multiple_choice: checkbox:Red,checkbox:Blue +agent',
      'multiple_choice: textarea/textarea/Enter one answer per line +agent',
      'long_text: textarea/textarea/Tell Tovik what it should know +agent',
      'date: input/date/ +agent',
      'date_time: input/datetime-local/ +agent',
      'price: input/number/ +agent',
      'url: input/url/ +agent',
      'location: input/text/City, neighborhood, or area +agent',
      'contact_information: input/text/Email, phone number, or preferred contact +agent',
      'short_text: input/text/Type your answer +agent',
    ]);
  });

  test('a question about a draft speaks of the revision', async () => {
    const html = await page.evaluate(async () => {
      const { renderQuestionCard } = await import(window.__tovikAssets['/src/questions/question-answers.js']);
      const holder = document.createElement('div');
      holder.innerHTML = renderQuestionCard({
        id: 'q', workerId: 'w', question: '<b>Q</b>', status: 'answered', reviewRevision: 'r', blocksWorker: false,
        expectedAnswerType: 'short_text',
      });
      return holder.textContent.replace(/\s+/g, ' ').trim();
    });
    assert.equal(html, 'Question about your draft <b>Q</b> Tovik saved your answer Your answer is saved. Try again to finish the revision. Try again Cancel revision');
  });
});

describe('question updates', () => {
  const base = { id: 'q1', workerId: 'w1', workerName: 'Finder', question: 'Which city?', status: 'open', updatedAt: 5, blocksWorker: true, suggestionReady: false };

  test('feed entries by case', async () => {
    const entries = await page.evaluate(async (base) => {
      const { questionUpdateEntry } = await import(window.__tovikAssets['/src/questions/question-updates.js']);
      return [
        { ...base, status: 'answered', suggestionReady: true },
        { ...base, suggestionReady: true },
        { ...base, blocksWorker: false },
        base,
      ].map((question) => {
        const entry = questionUpdateEntry(question);
        return `${entry.status.label} / ${entry.summary}`;
      });
    }, base);
    assert.deepEqual(entries, [
      'Ready to retry / Your answer is saved. Reopen the task to continue.',
      'Suggestion ready / Your agent suggested an answer. Review or edit it before continuing.',
      'Question / The draft revision is waiting for your answer.',
      'Question / The task is waiting for your answer.',
    ]);
  });

  test('a question with a draft hides that draft in the feed, but not an archived one', async () => {
    const kept = await page.evaluate(async (base) => {
      const { feedEntries } = await import(window.__tovikAssets['/src/questions/question-updates.js']);
      const entries = [
        { kind: 'message', id: 'd1', taskKey: 'w1' },
        { kind: 'message', id: 'd1', taskKey: 'w1', archived: true },
        { kind: 'message', id: 'd1', taskKey: 'w2' },
        { kind: 'message', id: 'd2', taskKey: 'w1' },
        { kind: 'question', id: 'd1', taskKey: 'w1' },
      ];
      return feedEntries(entries, [{ ...base, draftId: 'd1' }]).map((e) => `${e.kind}:${e.id}:${e.taskKey}:${e.archived ?? false}`);
    }, base);
    assert.deepEqual(kept, ['message:d1:w1:true', 'message:d1:w2:false', 'message:d2:w1:false', 'question:d1:w1:false']);
  });

  test('the review block, its chooser and the same-form test', async () => {
    const shown = await page.evaluate(async () => {
      const updates = await import(window.__tovikAssets['/src/questions/question-updates.js']);
      const { escapeHtml } = await import(window.__tovikAssets['/src/format.js']);
      const requests = [
        { id: 'a', question: 'A?', status: 'open', dismissed: false },
        { id: 'b', question: 'B?', status: 'answered', dismissed: false },
        { id: 'c', question: 'C?', status: 'open', dismissed: true },
        { id: 'd', question: 'D?', status: 'resolved', dismissed: false },
      ];
      const card = (r) => `<p>${escapeHtml(r.question)}</p>`;
      const holder = document.createElement('div');
      const describe = (list, selected) => {
        holder.innerHTML = updates.taskQuestionReview(list, selected, card, escapeHtml);
        const options = [...holder.querySelectorAll('option')].map((o) => `${o.value || '-'}${o.selected ? '*' : ''}`);
        const visible = [...holder.querySelectorAll('[data-question-panel]')].filter((p) => !p.hidden).map((p) => p.dataset.questionPanel);
        return `${options.join(',')} | ${visible.join(',')}`;
      };
      const same = { reviewRevision: 'r', id: 'a', question: 'A?' };
      return [
        describe(requests, null),
        describe(requests, 'b'),
        describe(requests, 'd'),
        describe([requests[0]], null),
        describe([requests[2]], null) === ' | ' && holder.innerHTML === '',
        updates.sameQuestionForm({ ...same, suggestionReady: true }, same),
        updates.sameQuestionForm({ ...same, reviewRevision: 's' }, same),
        updates.sameQuestionForm(same, undefined),
      ];
    });
    assert.deepEqual(shown, ['a*,b | a', 'a,b* | b', '-*,a,b | ', ' | a', true, true, false, false]);
  });
});

describe('asking the agent', () => {
  const pickOne = (answerType, choices) => ({ answerType, question: 'Pick one', choices });

  // Draws one open question with its agent element, whose commands are answered by a
  // stand-in that gives `answers` in turn and records each call.
  async function agentQuestion(answerType, choices, answers) {
    await page.evaluate(
      async (answerType, choices, answers) => {
        const { renderQuestionCard } = await import(window.__tovikAssets['/src/questions/question-answers.js']);
        const { registerAgentQuestion } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
        window.__agentCalls = [];
        const queue = [...answers];
        registerAgentQuestion(async (command, args) => {
          window.__agentCalls.push(`${command}:${args.input?.action ?? ''}`);
          const next = queue.shift();
          if (next?.error) throw new Error(next.error);
          return next;
        });
        document.getElementById('agent-region')?.remove();
        const region = document.createElement('div');
        region.id = 'agent-region';
        document.getElementById('page').append(region);
        region.innerHTML = renderQuestionCard({
          id: 'q1', workerId: 'w1', question: 'Pick one', status: 'open', reviewRevision: 'rev',
          expectedAnswerType: answerType, suggestedChoicesJson: JSON.stringify(choices),
          allowedAnswerScopesJson: '["use_this_time","remember_for_future_tasks"]', suggestionReady: answers.length > 0,
        });
      },
      answerType,
      choices,
      answers,
    );
  }

  function agentCalls() {
    return page.evaluate(() => window.__agentCalls);
  }

  function agentText(selector) {
    return page.$eval(`#agent-region agent-question ${selector}`, (element) => element.textContent);
  }

  test('question forms match only while they show the same question', async () => {
    await agentQuestion('single_choice', ['Red', 'Blue'], []);
    const matches = await page.evaluate(async () => {
      const { matchesQuestionForm } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
      const form = document.querySelector('#agent-region form');
      const view = (answerType, question, choices) => ({ answerType, question, choices });
      return [
        matchesQuestionForm(view('single_choice', 'Pick one', ['Red', 'Blue']), form),
        matchesQuestionForm(view('single_choice', 'Pick one', ['Blue', 'Red']), form),
        matchesQuestionForm(view('multiple_choice', 'Pick one', ['Red', 'Blue']), form),
        matchesQuestionForm(view('single_choice', 'Pick two', ['Red', 'Blue']), form),
        matchesQuestionForm(view('single_choice', 'Pick one', ['Red', 'Blue']), null),
      ];
    });
    assert.deepEqual(matches, [true, false, false, false, false]);
  });

  test('a yes/no suggestion on a text form fills the field and goes back to using it this time', async () => {
    await agentQuestion('short_text', [], []);
    const filled = await page.evaluate(async () => {
      const { fillReviewedAnswer } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
      const form = document.querySelector('#agent-region form');
      form.querySelector('input[value="remember_for_future_tasks"]').checked = true;
      fillReviewedAnswer(form, false);
      return [
        form.querySelector('[data-information-answer]').value,
        form.querySelector('input[name="information-scope"]:checked').value,
        document.activeElement === form.querySelector('[data-information-answer]'),
      ];
    });
    assert.deepEqual(filled, ['false', 'use_this_time', true]);
  });

  test('a suggestion waiting for review opens the element, is previewed and fills the answer on request', async () => {
    const state = {
      question: pickOne('multiple_choice', ['Red', 'Blue', 'Green']),
      revision: 'grant-1',
      expiresAt: Date.now() + 60000,
      suggestion: ['Blue', 'Green'],
      questionDigest: 'd',
    };
    await agentQuestion('multiple_choice', ['Red', 'Blue', 'Green'], [state, state]);
    await page.waitForFunction(() => window.__agentCalls.length === 1);
    await page.waitForFunction(() => !document.querySelector('#agent-region [data-agent-suggestion]').hidden);
    assert.equal(await agentText('[data-agent-suggestion-text]'), 'Blue\nGreen');
    assert.equal(await agentText('[data-agent-status]'), 'Review the suggestion. You can edit your answer before continuing.');
    // A held suggestion stops the polling; Refresh still asks.
    await page.$eval('#agent-region agent-question', (element) => element.tick());
    assert.deepEqual(await agentCalls(), ['manage_agent_question:status']);
    await page.click('#agent-region [data-agent-action="status"]');
    await page.waitForFunction(() => window.__agentCalls.length === 2);
    await page.click('#agent-region [data-agent-use]');
    const form = await page.$eval('#agent-region form', (form) => ({
      checked: [...form.querySelectorAll('input[name="information-answer-choice"]:checked')].map((i) => i.value),
      reviewed: form.dataset.reviewedAgentRevision,
    }));
    assert.deepEqual(form, { checked: ['Blue', 'Green'], reviewed: 'grant-1' });
    assert.equal(await agentText('[data-agent-status]'), 'Suggestion added to your answer. Choose Continue when you are ready.');
  });

  test('a reviewed suggestion stays with the answer only while it is still the agent’s current one', async () => {
    const reviewed = { question: pickOne('single_choice', ['Red', 'Blue']), revision: 'grant-1', expiresAt: Date.now() + 60000, suggestion: 'Blue' };
    const cases = [
      { name: 'the same suggestion', after: reviewed, kept: 'grant-1' },
      { name: 'a newer suggestion', after: { ...reviewed, revision: 'grant-2', suggestion: 'Red' }, kept: null },
      { name: 'the suggestion withdrawn', after: { question: reviewed.question, revision: 'grant-1', expiresAt: reviewed.expiresAt }, kept: null },
      { name: 'sharing stopped', after: { question: reviewed.question }, kept: null },
    ];
    for (const c of cases) {
      await agentQuestion('single_choice', ['Red', 'Blue'], [reviewed, c.after]);
      await page.waitForFunction(() => !document.querySelector('#agent-region [data-agent-suggestion]').hidden);
      await page.click('#agent-region [data-agent-use]');
      assert.equal(await page.$eval('#agent-region form', (form) => form.dataset.reviewedAgentRevision), 'grant-1', c.name);
      await page.$eval('#agent-region agent-question', (element) => element.recheck());
      assert.equal(await page.$eval('#agent-region form', (form) => form.dataset.reviewedAgentRevision ?? null), c.kept, c.name);
    }
  });

  test('a yes/no suggestion is previewed as Yes or No', async () => {
    const state = { question: pickOne('yes_no', []), revision: 'g', expiresAt: Date.now() + 60000, suggestion: true };
    await agentQuestion('yes_no', [], [state]);
    await page.waitForFunction(() => !document.querySelector('#agent-region [data-agent-suggestion]').hidden);
    assert.equal(await agentText('[data-agent-suggestion-text]'), 'Yes');
  });

  test('sharing shows the code once, and an expired code asks for nothing more', async () => {
    await agentQuestion('short_text', [], []);
    await page.evaluate(async () => {
      const { registerAgentQuestion } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
      const question = { answerType: 'short_text', question: 'Pick one', choices: [] };
      const answers = [
        { question, questionDigest: 'd', canAuthorizeAgentAnswer: false },
        { question, questionDigest: 'd', revision: 'grant-1', expiresAt: Date.now() + 2000, code: 'C'.repeat(43) },
      ];
      registerAgentQuestion(async (command, args) => {
        window.__agentCalls.push(`${command}:${args.input.action}`);
        return answers.shift();
      });
      document.querySelector('#agent-region agent-question details').open = true;
    });
    await page.waitForFunction(() => !document.querySelector('#agent-region [data-agent-action="share"]').hidden);
    await page.click('#agent-region [data-agent-action="share"]');
    await page.waitForFunction(() => !document.querySelector('#agent-region [data-agent-instructions]').hidden);
    assert.match(
      await page.$eval('#agent-region [data-agent-instructions-text]', (t) => t.value),
      /^Use Tovik’s read_shared_question tool with code C{43}\. Then use suggest_question_answer/,
    );
    assert.match(await agentText('[data-agent-status]'), /^Waiting for a suggestion until /);
    // The code lives two seconds, long enough for the steps above on a busy machine.
    await new Promise((resolve) => setTimeout(resolve, 2100));
    await page.$eval('#agent-region agent-question', (element) => element.tick());
    assert.equal(await page.$eval('#agent-region [data-agent-instructions]', (d) => d.hidden), true);
    assert.equal(await agentText('[data-agent-action="share"]'), 'Replace sharing code');
    assert.equal(await agentText('[data-agent-status]'), 'The code expired. Replace it to share this question again.');
    assert.deepEqual(await agentCalls(), ['manage_agent_question:status', 'manage_agent_question:share']);
  });

  test('an answer about a changed question is refused with its sentence', async () => {
    const reordered = { question: pickOne('single_choice', ['Blue', 'Red']), revision: 'g', expiresAt: Date.now() + 60000 };
    await agentQuestion('single_choice', ['Red', 'Blue'], []);
    await page.evaluate(async (answer) => {
      const { registerAgentQuestion } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
      registerAgentQuestion(async () => answer);
      document.querySelector('#agent-region agent-question details').open = true;
    }, reordered);
    await page.waitForFunction(
      () => document.querySelector('#agent-region [data-agent-status]').textContent !== '',
    );
    assert.equal(await agentText('[data-agent-status]'), 'The question changed. Reopen the task to see the current question.');
    assert.equal(await page.$eval('#agent-region [data-agent-action="share"]', (b) => b.hidden), true);
  });

  test('the connection settings load when opened and are emptied when closed', async () => {
    const shown = await page.evaluate(async () => {
      const { registerAgentQuestion } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
      const answers = [{ mcpServers: { tovik: { command: 'tovik', args: ['--mcp'] } } }, { error: 'down' }];
      registerAgentQuestion(async () => {
        const next = answers.shift();
        if (next.error) throw new Error(next.error);
        return next;
      });
      const element = document.createElement('agent-connection');
      document.getElementById('page').append(element);
      const details = element.querySelector('details');
      const field = element.querySelector('[data-agent-config]');
      const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
      const seen = [element.querySelector('summary').textContent, field.readOnly, field.spellcheck, field.rows];
      details.open = true;
      await settle();
      seen.push(field.value);
      details.open = false;
      await settle();
      seen.push(field.value);
      details.open = true;
      await settle();
      seen.push(field.value);
      element.remove();
      seen.push(field.value);
      return seen;
    });
    assert.deepEqual(shown, [
      'Connect an MCP agent',
      true,
      false,
      5,
      '{\n  "mcpServers": {\n    "tovik": {\n      "command": "tovik",\n      "args": [\n        "--mcp"\n      ]\n    }\n  }\n}',
      '',
      'Could not load the connection settings. Close and reopen this section to retry.',
      '',
    ]);
  });

  test('the recurring links list, with its disconnect buttons', async () => {
    const rows = await page.evaluate(async () => {
      const { registerAgentQuestion } = await import(window.__tovikAssets['/src/questions/agent-question.js']);
      const calls = [];
      const lists = [
        { links: [{ workerName: 'Finder', question: 'Which city?', automatic: true, expiresAt: 0, revision: 'L1' }] },
        null,
        { links: [] },
      ];
      registerAgentQuestion(async (command, args) => {
        calls.push(`${args.input.action}:${args.input.revision ?? ''}`);
        return lists.shift();
      });
      const element = document.createElement('agent-question-links');
      document.getElementById('page').append(element);
      const details = element.querySelector('details');
      const status = () => element.querySelector('[data-agent-links-status]').textContent;
      const settle = () => new Promise((resolve) => setTimeout(resolve, 50));
      details.open = true;
      await settle();
      const button = element.querySelector('[data-link-revision]');
      const first = [element.querySelector('li').textContent, button.getAttribute('aria-label'), status()];
      button.click();
      await settle();
      const second = status();
      element.remove();
      return { first, second, calls };
    });
    assert.match(rows.first[0], /^Finder Which city\? · Automatic replies for the authorized version · Expires /);
    assert.equal(rows.first[1], 'Disconnect Finder question: Which city?');
    assert.equal(rows.first[2], 'Disconnecting closes this link and its pending agent suggestions.');
    assert.equal(rows.second, 'No active links. Connect a recurring question from a task that needs an answer.');
    assert.deepEqual(rows.calls, ['list:', 'disconnect:L1', 'list:']);
  });
});
