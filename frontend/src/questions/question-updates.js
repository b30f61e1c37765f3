// The questions a paused task asks its user, as the other views show them: entries of the
// Updates feed, the hiding of a draft that a question holds, the question review block of
// a task page, focusing one question, and whether a refreshed question may keep the form
// the user is filling in.

function questionCase(question) {
  if (question.status === 'answered') {
    return { summary: 'Your answer is saved. Reopen the task to continue.', label: 'Ready to retry' };
  }
  if (question.suggestionReady) {
    return {
      summary: 'Your agent suggested an answer. Review or edit it before continuing.',
      label: 'Suggestion ready',
    };
  }
  if (question.blocksWorker === false) {
    return { summary: 'The draft revision is waiting for your answer.', label: 'Question' };
  }
  return { summary: 'The task is waiting for your answer.', label: 'Question' };
}

// The feed entry of one question update.
export function questionUpdateEntry(question) {
  const { summary, label } = questionCase(question);
  return {
    kind: 'question',
    id: question.id,
    raw: question,
    taskKey: question.workerId,
    task: question.workerName,
    icon: 'alert',
    title: question.question,
    summary,
    time: question.updatedAt,
    state: 'needs',
    status: { icon: 'clock', tone: 'status-attention', label },
    action: 'Review',
  };
}

// Drops the message entries that a question holds: a paused revision is one decision, and
// the draft stays reachable from its task. Archived messages stay.
export function feedEntries(entries, questions) {
  const held = new Set(
    (questions ?? [])
      .filter((question) => typeof question.draftId === 'string')
      .map((question) => `${question.workerId}\u0000${question.draftId}`),
  );
  return entries.filter(
    (entry) =>
      entry.kind !== 'message' || entry.archived || !held.has(`${entry.taskKey}\u0000${entry.id}`),
  );
}

function isPending(request) {
  return !request.dismissed && (request.status === 'open' || request.status === 'answered');
}

// The question review block of a task page: every pending question's card, in a panel
// marked with its id and shown only for the current one, with a chooser when there are
// several or none is current. `renderCard` draws one card; `escape` escapes text.
export function taskQuestionReview(requests, selectedId, renderCard, escape) {
  const pending = (requests ?? []).filter(isPending);
  if (pending.length === 0) return '';
  let current = null;
  if (selectedId) current = pending.find((request) => request.id === selectedId) ?? null;
  else current = pending[0];
  const chooser =
    pending.length > 1 || current === null
      ? `<label class="field question-chooser"><span class="field-label">Question to review</span>
  <select class="input" data-question-chooser>
    ${current === null ? '<option value="" disabled selected>Choose a pending question</option>' : ''}
    ${pending
      .map(
        (request) =>
          `<option value="${escape(request.id)}"${request === current ? ' selected' : ''}>${escape(request.question)}</option>`,
      )
      .join('')}
  </select>
</label>`
      : '';
  const panels = pending
    .map(
      (request) =>
        `<div class="question-panel" data-question-panel="${escape(request.id)}"${request === current ? '' : ' hidden'}>${renderCard(request)}</div>`,
    )
    .join('');
  return `<section class="question-review" aria-label="Questions waiting for you">${chooser}${panels}</section>`;
}

function visiblePanel(root, id) {
  for (const panel of root.querySelectorAll('[data-question-panel]')) {
    if (panel.dataset.questionPanel === id && !panel.hidden) return panel;
  }
  return null;
}

// Focuses the question with this id: its agent's suggestion when one waits for review,
// else the retry control, the answer field or the first choice. True when something was
// focused.
export function focusTaskQuestion(root, id) {
  const panel = visiblePanel(root, id);
  if (!panel) return false;
  const agent = panel.querySelector('agent-question[review-suggestion]');
  const summary = agent?.querySelector('details > summary');
  if (summary) {
    summary.parentElement.open = true;
    summary.focus();
    return true;
  }
  const target = panel.querySelector(
    '[data-question-action="retry"], [data-information-answer], input[name="information-answer-choice"]',
  );
  if (!target) return false;
  target.focus();
  return true;
}

const sameFormFields = [
  'reviewRevision',
  'id',
  'workerId',
  'workerRunId',
  'status',
  'dismissed',
  'blocksWorker',
  'question',
  'expectedAnswerType',
  'suggestedChoicesJson',
  'allowedAnswerScopesJson',
  'safeAlternativeJson',
  'canContinueWithoutAnswer',
  'whyRequired',
];

// Whether a refreshed question is still the one whose form the user is filling in.
export function sameQuestionForm(current, previous) {
  if (!previous || !current) return false;
  return sameFormFields.every((field) => (current[field] ?? null) === (previous[field] ?? null));
}
