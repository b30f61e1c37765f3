// The question review on the task page's Task tab: the task's pending questions with their
// answer forms, answered, skipped, retried and cancelled in place; after each change the
// task is read again and drawn keeping what the user typed into the other questions.

import { errorText } from '../bridge.js';
import { confirmDialog } from '../dialogs.js';
import { escapeHtml } from '../format.js';
import { knownTasks } from '../known-tasks.js';
import { showNotice } from '../notice.js';
import { showAttentionFrom } from '../updates/attention.js';
import { openTask } from '../open-task.js';
import { keepUnchangedCards, mountQuestionAnswers, renderQuestionCard } from './question-answers.js';
import { focusTaskQuestion, taskQuestionReview } from './question-updates.js';
import { isCurrent, openTaskId, redraw, registerTaskPanel, state } from '../shell.js';

function requestsOf(detail) {
  return detail?.informationRequests ?? [];
}

function isPending(request) {
  return !request.dismissed && (request.status === 'open' || request.status === 'answered');
}

// Registers the question review with the task page and answers its questions in `#page`.
// `call` (command, args) answers the command's value or rejects with its error.
export function registerQuestionView(call) {
  registerTaskPanel('task', {
    id: 'questions',
    order: 200,
    render: (detail) =>
      `<div data-question-review>${taskQuestionReview(requestsOf(detail), state.routeOptions.questionId ?? null, renderQuestionCard, escapeHtml)}</div>`,
  });

  let refreshToken = 0;

  // Reads the open task again with the questions of every task and draws it, keeping the
  // forms of unchanged questions; the Updates badge follows the questions read. Only the
  // latest of overlapping refreshes is applied, and only while the task is still open.
  async function refreshQuestionTask({ focus } = {}) {
    const id = openTaskId();
    if (!id) return;
    const token = ++refreshToken;
    const revision = state.navigationRevision;
    const [detail, questions] = await Promise.all([
      call('get_worker', { id }),
      call('list_question_updates').catch(() => null),
    ]);
    if (token !== refreshToken || !isCurrent(revision) || openTaskId() !== id) return;
    if (Array.isArray(questions)) showAttentionFrom({ questions });
    if (focus) state.routeOptions.questionId = focus;
    const named = requestsOf(detail).find((request) => request.id === state.routeOptions.questionId);
    if (state.routeOptions.questionId && !(named && isPending(named))) delete state.routeOptions.questionId;
    const page = document.getElementById('page');
    const restore = keepUnchangedCards(page, requestsOf(openTask.detail), requestsOf(detail));
    redraw({ detail, workers: knownTasks.workers });
    restore();
    if (focus) focusTaskQuestion(page, focus);
  }

  const page = document.getElementById('page');
  mountQuestionAnswers(page, {
    call: (command, args) =>
      call(command, args).catch((failure) => {
        throw new Error(errorText(failure));
      }),
    refresh: refreshQuestionTask,
    notify: showNotice,
    confirm: confirmDialog,
    revision: () => state.navigationRevision,
    isCurrent,
  });

  // "Review question" opens the Task tab; the question it names (or the first) takes focus
  // once the tab is drawn.
  page.addEventListener('click', (event) => {
    if (!(event.target instanceof Element) || !event.target.closest('[data-focus-questions]')) return;
    setTimeout(() => {
      const shown = page.querySelector('[data-question-panel]:not([hidden])');
      if (shown) focusTaskQuestion(page, shown.dataset.questionPanel);
    }, 0);
  });
}
