// Answering a task's questions on its task page: the card of one question with the control
// its answer type asks for, the scope choice, continuing without an answer, "Try again"
// after a saved answer, and cancelling; and the redraw that keeps what the user typed into
// every question that did not change.

import { escapeHtml } from '../format.js';
import { sameQuestionForm, taskQuestionReview } from './question-updates.js';

export const emptyAnswerText = 'Add an answer before continuing.';

function parsedList(text, fallback) {
  try {
    const value = JSON.parse(text ?? '');
    return Array.isArray(value) ? value : fallback;
  } catch {
    return fallback;
  }
}

function safeAlternativeLabel(request) {
  try {
    const label = JSON.parse(request.safeAlternativeJson ?? 'null')?.label;
    if (typeof label === 'string' && label.trim() !== '') return label;
  } catch {
    // An unreadable alternative keeps the default label.
  }
  return 'Continue without it';
}

const textFields = {
  long_text: null,
  date: { type: 'date' },
  time: { type: 'time' },
  date_time: { type: 'datetime-local' },
  price: { type: 'number', step: 'any' },
  number: { type: 'number', step: 'any' },
  url: { type: 'url', placeholder: '' },
  location: { type: 'text', placeholder: 'City, neighborhood, or area' },
  contact_information: { type: 'text', placeholder: 'Email, phone number, or preferred contact' },
};

function choiceInputs(type, choices) {
  const inputType = type === 'multiple_choice' ? 'checkbox' : 'radio';
  return `<fieldset class="answer-choices"><legend>Your answer</legend>${choices
    .map(
      (choice) => `<label class="choice"><input type="${inputType}" name="information-answer-choice" value="${escapeHtml(choice)}">
  <span>${escapeHtml(choice)}</span></label>`,
    )
    .join('')}</fieldset>`;
}

function answerControl(request) {
  const type = request.expectedAnswerType || 'short_text';
  if (type === 'yes_no' || type === 'approval') {
    return `<fieldset class="answer-choices"><legend>Your answer</legend>
  <label class="choice"><input type="radio" name="information-answer-yes-no" value="true"><span>Yes</span></label>
  <label class="choice"><input type="radio" name="information-answer-yes-no" value="false"><span>No</span></label>
</fieldset>`;
  }
  const choices = parsedList(request.suggestedChoicesJson, []).filter((choice) => typeof choice === 'string');
  if ((type === 'single_choice' || type === 'multiple_choice') && choices.length > 0) {
    return choiceInputs(type, choices);
  }
  if (type === 'multiple_choice' || type === 'long_text') {
    const placeholder = type === 'multiple_choice' ? 'Enter one answer per line' : 'Tell Tovik what it should know';
    return `<label class="field"><span class="field-label">Your answer</span>
  <textarea class="input" rows="4" data-information-answer placeholder="${placeholder}"></textarea></label>`;
  }
  const field = textFields[type] ?? { type: 'text', placeholder: 'Type your answer' };
  const step = field.step ? ` step="${field.step}"` : '';
  const placeholder = field.placeholder ? ` placeholder="${escapeHtml(field.placeholder)}"` : '';
  return `<label class="field"><span class="field-label">Your answer</span>
  <input class="input" type="${field.type}"${step}${placeholder} data-information-answer></label>`;
}

function scopeChoice(request) {
  const scopes = parsedList(request.allowedAnswerScopesJson, ['use_this_time']);
  if (!scopes.includes('remember_for_future_tasks')) return '';
  const useThisTime = scopes.includes('use_this_time');
  return `<fieldset class="answer-scope"><legend>How should Tovik use this answer?</legend>
  ${useThisTime ? '<label class="choice"><input type="radio" name="information-scope" value="use_this_time" checked><span>Use this time</span></label>' : ''}
  <label class="choice"><input type="radio" name="information-scope" value="remember_for_future_tasks"${useThisTime ? '' : ' checked'}><span>Remember for future tasks</span></label>
</fieldset>`;
}

// The card of one pending question.
export function renderQuestionCard(request) {
  const draft = request.blocksWorker === false;
  const cancelLabel = draft ? 'Cancel revision' : 'Cancel task';
  const header = `<header><p class="eyebrow">${draft ? 'Question about your draft' : 'Tovik needs one more thing'}</p>
  <h2>${escapeHtml(request.question)}</h2></header>
  ${request.whyRequired ? `<p class="question-why">${escapeHtml(request.whyRequired)}</p>` : ''}`;
  const id = escapeHtml(request.id);
  if (request.status === 'answered') {
    return `<article class="information-request" data-information-request="${id}">${header}
  <p class="question-saved"><strong>Tovik saved your answer</strong></p>
  <p>Your answer is saved. Try again to finish ${draft ? 'the revision' : 'this task'}.</p>
  <p class="form-error" data-question-error role="alert" hidden></p>
  <div class="section-actions">
    <button type="button" class="btn btn-primary" data-question-action="retry" data-question-id="${id}">Try again</button>
    <button type="button" class="btn btn-secondary" data-question-action="cancel" data-question-id="${id}" data-question-draft="${draft}">${cancelLabel}</button>
  </div>
</article>`;
  }
  const skip =
    request.canContinueWithoutAnswer && request.safeAlternativeJson
      ? `<button type="button" class="btn btn-secondary" data-question-action="skip" data-question-id="${id}">${escapeHtml(safeAlternativeLabel(request))}</button>`
      : '';
  const agent =
    request.expectedAnswerType === 'approval'
      ? ''
      : `<agent-question request-id="${id}"${request.suggestionReady ? ' review-suggestion' : ''}></agent-question>`;
  return `<article class="information-request" data-information-request="${id}">${header}
  <form class="question-form" data-information-id="${id}" data-worker-id="${escapeHtml(request.workerId)}"
        data-answer-type="${escapeHtml(request.expectedAnswerType || 'short_text')}"
        data-review-revision="${escapeHtml(request.reviewRevision)}" novalidate>
    ${answerControl(request)}
    ${scopeChoice(request)}
    <p class="form-error" data-question-error role="alert" hidden></p>
    <div class="section-actions">
      <button type="submit" class="btn btn-primary">Continue</button>
      ${skip}
      <button type="button" class="btn btn-secondary" data-question-action="cancel" data-question-id="${id}" data-question-draft="${draft}">${cancelLabel}</button>
    </div>
  </form>
  ${agent}
</article>`;
}

// The answer the form holds as the JSON value to send, or the reason it cannot be sent.
export function readAnswer(form) {
  const yesNo = form.querySelector('input[name="information-answer-yes-no"]:checked');
  if (form.querySelector('input[name="information-answer-yes-no"]')) {
    return yesNo ? { value: yesNo.value === 'true' } : { error: emptyAnswerText };
  }
  const choices = [...form.querySelectorAll('input[name="information-answer-choice"]')];
  if (choices.length > 0) {
    const chosen = choices.filter((choice) => choice.checked).map((choice) => choice.value);
    if (chosen.length === 0) return { error: emptyAnswerText };
    return { value: form.dataset.answerType === 'multiple_choice' ? chosen : chosen[0] };
  }
  const field = form.querySelector('[data-information-answer]');
  const text = (field?.value ?? '').trim();
  if (form.dataset.answerType === 'multiple_choice') {
    const lines = text
      .split('\n')
      .map((line) => line.trim())
      .filter((line) => line !== '');
    return lines.length > 0 ? { value: lines } : { error: emptyAnswerText };
  }
  if (text === '') return { error: emptyAnswerText };
  if (form.dataset.answerType === 'number' || form.dataset.answerType === 'price') return { value: Number(text) };
  return { value: text };
}

function firstControl(form) {
  return form.querySelector('input[name="information-answer-yes-no"], input[name="information-answer-choice"], [data-information-answer]');
}

function showError(container, message) {
  const error = container.querySelector('[data-question-error]');
  if (!error) return;
  error.textContent = message;
  error.hidden = message === '';
}

// Takes the cards inside `root` of the questions that did not change from `previous` to
// `current` (with what the user typed and the scope they chose) and answers a function
// that puts them back in place of their fresh copies once `root` was drawn again.
export function keepUnchangedCards(root, previous, current) {
  const kept = new Map();
  for (const card of root.querySelectorAll('.information-request')) {
    const id = card.dataset.informationRequest;
    const before = previous.find((request) => request.id === id);
    const now = current.find((request) => request.id === id);
    if (sameQuestionForm(now, before)) kept.set(id, card);
  }
  return () => {
    for (const [id, card] of kept) {
      root.querySelector(`[data-information-request="${CSS.escape(id)}"]`)?.replaceWith(card);
    }
  };
}

// Draws the task's pending questions into `container`. A question that did not change
// since `previous` keeps its card.
export function drawTaskQuestions(container, requests, selectedId, previous = []) {
  const restore = keepUnchangedCards(container, previous, requests);
  container.innerHTML = taskQuestionReview(requests, selectedId, renderQuestionCard, escapeHtml);
  restore();
}

function stillOpenAsShown(requests, form) {
  const current = requests.find((request) => request.id === form.dataset.informationId);
  return (
    current !== undefined &&
    current.status === 'open' &&
    !current.dismissed &&
    current.reviewRevision === form.dataset.reviewRevision
  );
}

const cancelQuestions = {
  draft: {
    title: 'Cancel this revision?',
    body: 'The draft keeps its current version.',
    confirmLabel: 'Cancel revision',
    notice: 'Revision cancelled.',
  },
  task: {
    title: 'Cancel this paused task?',
    body: 'Tovik closes the questions for this run and stops waiting for an answer.',
    confirmLabel: 'Cancel task',
    notice: 'Task cancelled.',
  },
};

// Handles the answers, skips, retries and cancels of the question cards inside `root`
// with one listener per kind of event. `services`: `call` (command, args), `refresh`
// ({focus}) to read and redraw the task's questions, `notify` (message, tone), `confirm`
// (the confirmation dialog's options; answers true to go on), and optionally `revision`
// () and `isCurrent` (revision), which tell whether the page moved on meanwhile.
export function mountQuestionAnswers(root, services) {
  const { call, refresh, notify, confirm } = services;
  const revision = services.revision ?? (() => 0);
  const isCurrent = services.isCurrent ?? (() => true);

  async function answer(form) {
    const submit = form.querySelector('button[type="submit"]');
    if (form.getAttribute('aria-busy') === 'true') return;
    const read = readAnswer(form);
    if (read.error) {
      showError(form, read.error);
      firstControl(form)?.focus();
      return;
    }
    showError(form, '');
    const scope = form.querySelector('input[name="information-scope"]:checked')?.value;
    const remember = scope === 'remember_for_future_tasks';
    submit.disabled = true;
    form.setAttribute('aria-busy', 'true');
    const input = {
      id: form.dataset.informationId,
      reviewRevision: form.dataset.reviewRevision,
      answerJson: JSON.stringify(read.value),
      remember,
      reviewedAgentRevision: form.dataset.reviewedAgentRevision ?? null,
    };
    try {
      await call('answer_information_request', { input });
      await refresh({});
      notify(remember ? 'Tovik will remember that for compatible future tasks.' : 'Answer used for this time.');
    } catch (failure) {
      const message = String(failure?.message ?? failure);
      showError(form, message);
      // Whether the reviewed suggestion still stands is read from the question's sharing
      // state, not from the refusal's wording.
      if (form.dataset.reviewedAgentRevision !== undefined) {
        await form.closest('.information-request')?.querySelector('agent-question')?.recheck?.();
      }
      submit.disabled = false;
      form.removeAttribute('aria-busy');
      try {
        const requests = await call('list_information_requests', { workerId: form.dataset.workerId, openOnly: false });
        if (!stillOpenAsShown(requests, form)) {
          await refresh({ focus: form.dataset.informationId });
          notify(message, 'error');
        }
      } catch {
        // The error already stands beside the form.
      }
    }
  }

  async function act(button) {
    const action = button.dataset.questionAction;
    const id = button.dataset.questionId;
    const started = revision();
    let notice = 'Safe alternative selected.';
    if (action === 'cancel') {
      const wording = button.dataset.questionDraft === 'true' ? cancelQuestions.draft : cancelQuestions.task;
      const confirmed = await confirm({
        title: wording.title,
        body: wording.body,
        confirmLabel: wording.confirmLabel,
        tone: 'danger',
        opener: button,
      });
      if (!confirmed) return;
      notice = wording.notice;
    } else if (action === 'retry') {
      notice = 'Saved answer processed.';
    }
    if (!isCurrent(started) || !button.isConnected) return;
    button.disabled = true;
    try {
      if (action === 'skip') {
        const form = button.closest('form');
        await call('skip_information_request', { id, reviewRevision: form.dataset.reviewRevision });
      } else if (action === 'retry') {
        await call('retry_information_request', { id });
      } else {
        await call('cancel_information_request', { id });
      }
      await refresh({});
      notify(notice);
    } catch (failure) {
      button.disabled = false;
      const message = String(failure?.message ?? failure);
      showError(button.closest('.information-request'), message);
      notify(message, 'error');
    }
  }

  const onSubmit = (event) => {
    const form = event.target.closest('form[data-information-id]');
    if (!form || !root.contains(form)) return;
    event.preventDefault();
    answer(form);
  };
  const onClick = (event) => {
    const button = event.target.closest('[data-question-action]');
    if (!button || !root.contains(button) || button.disabled) return;
    event.preventDefault();
    act(button);
  };
  const onChange = (event) => {
    const chooser = event.target.closest('[data-question-chooser]');
    if (!chooser) return;
    for (const panel of root.querySelectorAll('[data-question-panel]')) {
      panel.hidden = panel.dataset.questionPanel !== chooser.value;
    }
  };
  root.addEventListener('submit', onSubmit);
  root.addEventListener('click', onClick);
  root.addEventListener('change', onChange);
  return () => {
    root.removeEventListener('submit', onSubmit);
    root.removeEventListener('click', onClick);
    root.removeEventListener('change', onChange);
  };
}
