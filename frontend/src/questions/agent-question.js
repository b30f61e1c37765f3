// Sharing one open question with the user's own agent (connected over the local agent
// server), reviewing the agent's suggested answer inside the question's form, connecting
// the question as a recurring link, and the connection settings with the open links.
// The elements are created by markup once `registerAgentQuestion` has defined them.

const pollInterval = 4000;

// The command function of the elements, given by `registerAgentQuestion`.
let call = async () => {
  throw new Error('Tovik must be opened through the desktop application.');
};
const questionChangedText = 'The question changed. Reopen the task to see the current question.';

function localDateTime(milliseconds) {
  return new Date(Number(milliseconds)).toLocaleString();
}

function choiceValues(form) {
  return [...form.querySelectorAll('input[name="information-answer-choice"]')].map((input) => input.value);
}

// Whether `form` still shows the question `view` describes: its answer type, its heading
// and, for choice questions, its choices in order.
export function matchesQuestionForm(view, form) {
  if (!form || !view) return false;
  if (form.dataset.answerType !== view.answerType) return false;
  const heading = form.closest('.information-request')?.querySelector('header h2');
  if (!heading || heading.textContent !== view.question) return false;
  if (view.answerType === 'single_choice' || view.answerType === 'multiple_choice') {
    const values = choiceValues(form);
    const choices = view.choices ?? [];
    return values.length === choices.length && values.every((value, index) => value === choices[index]);
  }
  return true;
}

// Puts the reviewed suggestion into the form: the matching choices checked, or the answer
// as text in the answer field; the scope back to "use this time".
export function fillReviewedAnswer(form, answer) {
  const choices = [...form.querySelectorAll('input[name="information-answer-choice"]')];
  const yesNo = [...form.querySelectorAll('input[name="information-answer-yes-no"]')];
  let focus = null;
  if (choices.length > 0) {
    const wanted = Array.isArray(answer) ? answer.map(String) : [String(answer)];
    for (const choice of choices) choice.checked = wanted.includes(choice.value);
    focus = choices.find((choice) => choice.checked) ?? null;
  } else if (yesNo.length > 0) {
    for (const choice of yesNo) choice.checked = choice.value === String(answer);
    focus = yesNo.find((choice) => choice.checked) ?? null;
  } else {
    const field = form.querySelector('[data-information-answer]');
    if (field) field.value = Array.isArray(answer) ? answer.join('\n') : String(answer);
    focus = field;
  }
  const useThisTime = form.querySelector('input[name="information-scope"][value="use_this_time"]');
  if (useThisTime) useThisTime.checked = true;
  else {
    const remember = form.querySelector('input[name="information-scope"][value="remember_for_future_tasks"]');
    if (remember) remember.checked = false;
  }
  focus?.focus();
}

function suggestionPreview(suggestion) {
  if (Array.isArray(suggestion)) return suggestion.map(String).join('\n');
  if (typeof suggestion === 'boolean') return suggestion ? 'Yes' : 'No';
  return String(suggestion);
}

function failureText(failure) {
  return String(failure?.message ?? failure);
}

function defineAgentConnection() {
  class AgentConnection extends HTMLElement {
    connectedCallback() {
      if (this.firstChild) return;
      this.token = 0;
      this.innerHTML = `<details class="agent-connection"><summary>Connect an MCP agent</summary>
  <p>Add this local server to your agent’s MCP settings, then reload its tools. Your agent handles its own AI usage.</p>
  <label class="field"><span class="field-label">Local server configuration</span>
    <textarea class="input" rows="5" readonly spellcheck="false" data-agent-config></textarea></label>
</details>`;
      const details = this.querySelector('details');
      const field = this.querySelector('[data-agent-config]');
      details.addEventListener('toggle', async () => {
        const token = ++this.token;
        if (!details.open) {
          field.value = '';
          return;
        }
        field.value = 'Loading configuration…';
        try {
          const config = await call('agent_connection_config', {});
          if (token === this.token && this.isConnected) field.value = JSON.stringify(config, null, 2);
        } catch {
          if (token === this.token && this.isConnected) {
            field.value = 'Could not load the connection settings. Close and reopen this section to retry.';
          }
        }
      });
    }

    disconnectedCallback() {
      this.token = (this.token ?? 0) + 1;
      const field = this.querySelector('[data-agent-config]');
      if (field) field.value = '';
    }
  }
  if (!customElements.get('agent-connection')) customElements.define('agent-connection', AgentConnection);
}

function defineAgentQuestionLinks() {
  class AgentQuestionLinks extends HTMLElement {
    connectedCallback() {
      if (this.firstChild) return;
      this.token = 0;
      this.innerHTML = `<details class="agent-question-links"><summary>Recurring question links</summary>
  <ul class="link-list" data-agent-links></ul>
  <p class="status-line" data-agent-links-status role="status"></p>
</details>`;
      this.details = this.querySelector('details');
      this.details.addEventListener('toggle', () => {
        if (this.details.open) this.load();
        else this.token += 1;
      });
      this.addEventListener('click', (event) => {
        const button = event.target.closest('[data-link-revision]');
        if (button && !button.disabled) this.disconnect(button);
      });
    }

    disconnectedCallback() {
      this.token = (this.token ?? 0) + 1;
    }

    status(text) {
      this.querySelector('[data-agent-links-status]').textContent = text;
    }

    async load() {
      const token = ++this.token;
      const list = this.querySelector('[data-agent-links]');
      list.replaceChildren();
      this.status('Loading links…');
      try {
        const answer = await call('manage_agent_question_link', { input: { action: 'list' } });
        if (token !== this.token || !this.isConnected || !this.details.open) return;
        const links = Array.isArray(answer) ? answer : (answer?.links ?? []);
        for (const link of links) {
          const item = document.createElement('li');
          const name = document.createElement('strong');
          name.textContent = link.workerName;
          const detail = document.createElement('span');
          const replies = link.automatic ? 'Automatic replies for the authorized version' : 'Review each reply';
          detail.textContent = ` ${link.question} · ${replies} · Expires ${localDateTime(link.expiresAt)}`;
          const button = document.createElement('button');
          button.type = 'button';
          button.className = 'btn btn-secondary';
          button.textContent = 'Disconnect';
          button.dataset.linkRevision = link.revision;
          button.setAttribute('aria-label', `Disconnect ${link.workerName} question: ${link.question}`);
          item.append(name, detail, button);
          list.append(item);
        }
        this.status(
          links.length > 0
            ? 'Disconnecting closes this link and its pending agent suggestions.'
            : 'No active links. Connect a recurring question from a task that needs an answer.',
        );
      } catch (failure) {
        if (token === this.token && this.isConnected) this.status(failureText(failure));
      }
    }

    async disconnect(button) {
      button.disabled = true;
      try {
        await call('manage_agent_question_link', { input: { action: 'disconnect', revision: button.dataset.linkRevision } });
        if (this.details.open) await this.load();
      } catch (failure) {
        button.disabled = false;
        this.status(failureText(failure));
      }
    }
  }
  if (!customElements.get('agent-question-links')) customElements.define('agent-question-links', AgentQuestionLinks);
}

function defineAgentQuestion() {
  class AgentQuestion extends HTMLElement {
    connectedCallback() {
      if (this.firstChild) return;
      this.state = null;
      this.code = null;
      this.token = 0;
      this.pending = false;
      this.connecting = false;
      this.timer = 0;
      this.shownExpired = false;
      this.innerHTML = `<details class="agent-question"><summary>Ask my agent</summary>
  <p>Share this question and its answer choices with your connected agent for 24 hours. You review its suggestion before the task continues.</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-agent-action="share">Share this question</button>
    <button type="button" class="btn btn-secondary" data-agent-action="revoke">Stop sharing</button>
    <button type="button" class="btn btn-secondary" data-agent-action="status">Refresh</button>
  </div>
  <div class="agent-instructions" data-agent-instructions hidden>
    <label class="field"><span class="field-label">Send these instructions to your agent</span>
      <textarea class="input" rows="3" readonly data-agent-instructions-text></textarea></label>
    <button type="button" class="btn btn-secondary" data-agent-copy="single">Copy instructions</button>
  </div>
  <div class="agent-suggestion" data-agent-suggestion hidden>
    <p class="field-label">Agent’s suggestion</p>
    <p class="suggestion-preview" data-agent-suggestion-text></p>
    <button type="button" class="btn btn-primary" data-agent-use>Use suggested answer</button>
  </div>
  <p class="status-line" data-agent-status role="status"></p>
  <details class="agent-recurring" data-agent-recurring><summary>Use my agent for this question on future runs</summary>
    <p>Your agent can check this task for this exact question and its choices for seven days. You review replies by default. Disconnect anytime in Settings → AI accounts.</p>
    <label class="choice" data-agent-automatic><input type="checkbox" data-agent-automatic-input>
      <span>Let this agent’s answers continue this saved workflow version automatically, including its later steps. Website approvals still require you.</span></label>
    <button type="button" class="btn btn-secondary" data-agent-connect>Connect this question</button>
    <div data-agent-recurring-instructions hidden>
      <label class="field"><span class="field-label">Send to your agent once</span>
        <textarea class="input" rows="4" readonly data-agent-recurring-text></textarea></label>
      <button type="button" class="btn btn-secondary" data-agent-copy="recurring">Copy instructions</button>
    </div>
    <p class="status-line" data-agent-recurring-status role="status"></p>
  </details>
  <agent-connection></agent-connection>
</details>`;
      this.details = this.querySelector('details.agent-question');
      this.details.addEventListener('toggle', (event) => {
        if (event.target !== this.details) return;
        if (this.details.open) {
          this.startPolling();
          this.update('status');
        } else this.stopPolling();
      });
      this.addEventListener('click', (event) => this.onClick(event));
      this.paint();
      if (this.hasAttribute('review-suggestion') && !this.closest('[hidden]')) this.details.open = true;
    }

    disconnectedCallback() {
      this.stopPolling();
      this.token += 1;
      this.state = null;
      this.code = null;
      for (const field of this.querySelectorAll('[data-agent-instructions-text], [data-agent-recurring-text]')) {
        field.value = '';
      }
    }

    form() {
      return this.closest('.information-request')?.querySelector('form[data-information-id]') ?? null;
    }

    element(selector) {
      return this.querySelector(selector);
    }

    active() {
      return this.state?.expiresAt !== undefined && Number(this.state.expiresAt) > Date.now();
    }

    startPolling() {
      this.stopPolling();
      this.timer = setInterval(() => this.tick(), pollInterval);
    }

    stopPolling() {
      clearInterval(this.timer);
      this.timer = 0;
    }

    tick() {
      if (document.hidden || this.closest('[hidden]') || !this.state || this.state.suggestion !== undefined) return;
      const revision = this.state.revision !== undefined;
      if (!revision || (this.code && this.active()) || this.state.linkRevision !== undefined) {
        this.update('status');
      } else if (!this.shownExpired) {
        this.shownExpired = true;
        this.paint();
      }
    }

    setStatus(text) {
      this.element('[data-agent-status]').textContent = text;
    }

    async update(action) {
      if (this.pending) return;
      const form = this.form();
      const changing = action === 'share' || action === 'revoke';
      if (changing && !(this.state && matchesQuestionForm(this.state.question, form))) return;
      const input = { requestId: this.getAttribute('request-id'), action };
      if (changing) {
        input.expectedRevision = this.state.revision ?? null;
        input.expectedLinkRevision = this.state.linkRevision ?? null;
        input.expectedSuggestionReceived = this.state.suggestion !== undefined;
        input.questionDigest = this.state.questionDigest ?? null;
      }
      const token = ++this.token;
      this.pending = true;
      const disable = !this.state || changing;
      if (disable) for (const button of this.querySelectorAll('[data-agent-action]')) button.disabled = true;
      try {
        const answer = await call('manage_agent_question', { input });
        if (token !== this.token || !this.isConnected) return;
        if (!matchesQuestionForm(answer?.question, this.form())) throw new Error(questionChangedText);
        const { code, ...state } = answer;
        if (state.revision !== this.state?.revision) this.code = null;
        if (code) this.code = code;
        this.state = state;
        this.forgetChangedSuggestion();
        this.shownExpired = false;
        this.paint();
      } catch (failure) {
        if (token !== this.token || !this.isConnected) return;
        this.state = null;
        this.code = null;
        this.paint();
        this.setStatus(failureText(failure));
      } finally {
        if (token === this.token) {
          this.pending = false;
          for (const button of this.querySelectorAll('[data-agent-action]')) button.disabled = false;
        }
      }
    }

    paint() {
      const state = this.state;
      const active = this.active();
      if (!active) this.code = null;
      const suggestion = state?.suggestion !== undefined;
      const link = state?.linkRevision !== undefined;
      const revision = state?.revision !== undefined;
      const share = this.element('[data-agent-action="share"]');
      share.hidden = !state || link || (this.code !== null && active) || suggestion;
      share.textContent = revision ? 'Replace sharing code' : 'Share this question';
      const revoke = this.element('[data-agent-action="revoke"]');
      revoke.hidden = !(revision || link);
      revoke.textContent = link
        ? 'Stop sharing this occurrence'
        : suggestion
          ? 'Discard suggestion and stop sharing'
          : 'Stop sharing';
      this.element('[data-agent-action="status"]').hidden = state !== null && !revision;

      const instructions = this.code !== null && !suggestion;
      this.element('[data-agent-instructions]').hidden = !instructions;
      this.element('[data-agent-instructions-text]').value = instructions
        ? `Use Tovik’s read_shared_question tool with code ${this.code}. Then use suggest_question_answer with the same code and your proposed answer.`
        : '';

      this.element('[data-agent-suggestion]').hidden = !suggestion;
      this.element('[data-agent-suggestion-text]').textContent = suggestion ? suggestionPreview(state.suggestion) : '';

      const recurringShown = !this.element('[data-agent-recurring-instructions]').hidden;
      this.element('[data-agent-automatic]').hidden = !(state?.canAuthorizeAgentAnswer && !recurringShown);
      this.element('[data-agent-recurring]').hidden = !state || ((revision || link) && !recurringShown);

      let status = '';
      if (state?.agentMayContinue && suggestion) {
        status = 'Your authorized agent answered. Tovik will continue this workflow on its next check.';
      } else if (state?.agentMayContinue) {
        status = 'Your agent may answer this step and continue this workflow version.';
      } else if (suggestion) {
        status = 'Review the suggestion. You can edit your answer before continuing.';
      } else if (link) {
        status = `Your agent can check for this question until ${localDateTime(state.linkExpiresAt)}.`;
      } else if (active && this.code !== null) {
        status = `Waiting for a suggestion until ${localDateTime(state.expiresAt)}.`;
      } else if (revision && !active) {
        status = 'The code expired. Replace it to share this question again.';
      }
      this.setStatus(status);
    }

    async copy(kind, statusSelector) {
      const field = this.element(kind === 'single' ? '[data-agent-instructions-text]' : '[data-agent-recurring-text]');
      if (kind === 'single' && (this.code === null || !this.active())) {
        this.paint();
        return;
      }
      try {
        await navigator.clipboard.writeText(field.value);
        this.element(statusSelector).textContent = 'Instructions copied.';
      } catch {
        field.select();
        this.element(statusSelector).textContent = 'Use your system copy command to copy the selected instructions.';
      }
    }

    // Reads the question's sharing state again; the form then keeps a reviewed suggestion
    // only if it is still the agent's current one.
    recheck() {
      return this.update('status');
    }

    // The program takes an answer as the reviewed suggestion only while the agent's current
    // suggestion is the one reviewed: once it is replaced or withdrawn, the form's answer is
    // the person's own again.
    forgetChangedSuggestion() {
      const form = this.form();
      const reviewed = form?.dataset.reviewedAgentRevision;
      if (reviewed === undefined) return;
      if (this.state?.suggestion === undefined || String(this.state.revision) !== reviewed) {
        delete form.dataset.reviewedAgentRevision;
      }
    }

    useSuggestion() {
      const form = this.form();
      if (this.state?.suggestion === undefined || !matchesQuestionForm(this.state.question, form)) return;
      if (form.getAttribute('aria-busy') === 'true') return;
      fillReviewedAnswer(form, this.state.suggestion);
      form.dataset.reviewedAgentRevision = this.state.revision;
      this.setStatus('Suggestion added to your answer. Choose Continue when you are ready.');
    }

    async connectRecurring() {
      const form = this.form();
      if (this.connecting || !this.state || !matchesQuestionForm(this.state.question, form)) return;
      this.connecting = true;
      const token = this.token;
      const requestId = form.dataset.informationId;
      const checkbox = this.element('[data-agent-automatic-input]');
      try {
        const answer = await call('manage_agent_question_link', {
          input: {
            action: 'connect',
            requestId,
            reviewRevision: form.dataset.reviewRevision,
            allowAutomaticAnswer: checkbox.checked && Boolean(this.state.canAuthorizeAgentAnswer),
          },
        });
        if (!this.isConnected || this.form() !== form || form.dataset.informationId !== requestId || token !== this.token) {
          return;
        }
        this.element('[data-agent-recurring-text]').value =
          `Use Tovik’s next_matching_question tool with recurring code ${answer.code}. When a question is available, use suggest_question_answer with the returned question code and your answer. Check again on the schedule I authorize.`;
        this.element('[data-agent-recurring-instructions]').hidden = false;
        this.element('[data-agent-connect]').hidden = true;
        this.element('[data-agent-recurring-status]').textContent =
          `Copy these instructions before leaving this view. This link expires ${localDateTime(answer.expiresAt)}.`;
        await this.update('status');
      } catch (failure) {
        this.element('[data-agent-recurring-status]').textContent = failureText(failure);
      } finally {
        this.connecting = false;
      }
    }

    onClick(event) {
      const action = event.target.closest('[data-agent-action]');
      if (action && !action.disabled) this.update(action.dataset.agentAction);
      else if (event.target.closest('[data-agent-use]')) this.useSuggestion();
      else if (event.target.closest('[data-agent-connect]')) this.connectRecurring();
      else if (event.target.closest('[data-agent-copy="single"]')) this.copy('single', '[data-agent-status]');
      else if (event.target.closest('[data-agent-copy="recurring"]')) this.copy('recurring', '[data-agent-recurring-status]');
    }
  }
  if (!customElements.get('agent-question')) customElements.define('agent-question', AgentQuestion);
}

// Defines `agent-connection`, `agent-question-links` and `agent-question`; `command`
// (command, args) answers the command's JSON or fails with an error carrying its message.
// A later call only replaces the command function.
export function registerAgentQuestion(command) {
  call = command;
  defineAgentConnection();
  defineAgentQuestionLinks();
  defineAgentQuestion();
}
