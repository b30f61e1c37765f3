// The controls of the browser-controls page of one website session: the task column beside
// the website pane and the address bar above it. They watch and steer the session's live
// run, pick elements on the website, use the current page for the task and navigate. Every
// profile or worker id they send is the one of the page's own address.

import { errorText, listen } from '../bridge.js';
import { createGuidedApplyPanel } from '../jobs/guided-apply-panel.js';
import { icon } from '../icons.js';
import { taskCallRunView } from '../task-calls/task-call-run-view.js';

const targetStepTypes = new Set(['click', 'enter_text', 'extract_text', 'extract_links']);
const activeStatuses = new Set(['running', 'paused', 'waiting', 'approval_required']);
const toastMilliseconds = 2600;
// How long a person needs to read an approval card: a press on "Approve this step" counts
// only once the card has been drawn, as it then reads, for this long.
const readingMilliseconds = 500;

// Starts the controls of the session of browser profile `profileId` and, when given, of
// task `workerId`: the page's listeners and its subscriptions to the session's events,
// then the session's state. `call` (command, args) answers the command's value or rejects
// with its error.
export function startBrowserControls(call, { profileId, workerId }) {
  const state = {
    currentUrl: '',
    currentRun: null,
    runCommandPending: false,
    browserReady: false,
    pickerSaving: false,
    locator: null,
    pickerMode: 'add',
    pickerRequestId: null,
    pickerGeneration: 0,
    completedPickerGeneration: 0,
    repairContext: null,
    usePagePending: false,
    // The approval card on screen: what it reads (its action, text, page and element), when it
    // was drawn so on the page's event clock (null until then), and the action whose approval
    // was sent from it and has not been refused.
    // A kept approval refused once the store was free leaves its sentence on the card of that
    // action (`refused`: the action's review key and the sentence) until it is pressed again.
    card: { reading: null, drawnAt: null, approved: null, keptText: null, refused: null },
  };

  const element = (id) => document.getElementById(id);

  // --- toast ---------------------------------------------------------------------------

  let toastTimer = null;

  function showToast(message) {
    const toast = element('toast');
    toast.textContent = message;
    toast.hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => {
      toast.hidden = true;
    }, toastMilliseconds);
  }

  function showError(failure) {
    showToast(errorText(failure));
  }

  // --- run state -----------------------------------------------------------------------

  const statusLabels = {
    running: 'Running',
    paused: 'Paused',
    waiting: 'Waiting',
    approval_required: 'Approval needed',
    failed: 'Needs attention',
    completed: 'Completed',
    cancelled: 'Stopped',
  };

  const stepLines = {
    completed: 'All steps finished',
    paused: 'Paused. Continue when you’re ready.',
    cancelled: 'Run stopped. You can start a new run.',
    running: 'Preparing the next step…',
    waiting: 'Waiting until the scheduled time.',
    failed: 'This run needs attention.',
    approval_required: 'Waiting for your approval.',
  };

  function formatResumeAt(milliseconds) {
    return new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(milliseconds));
  }

  function statusText(run, view) {
    if (view?.statusLabel) return view.statusLabel;
    if (run.approvalRequired && run.status !== 'failed') return 'Approval needed';
    return statusLabels[run.status] ?? String(run.status ?? '');
  }

  function stepText(run) {
    let line = run.stepLabel || stepLines[run.status] || 'Ready to start.';
    if (typeof run.resumeAt === 'number') {
      if (run.status === 'waiting') {
        line += ` · Continues ${formatResumeAt(run.resumeAt)}. Keep Tovik open to continue automatically.`;
      } else if (run.status === 'paused') {
        line += ` · Automatic continuation is paused. Continue restores the saved deadline (${formatResumeAt(run.resumeAt)}).`;
      }
    }
    return line;
  }

  // A run paused on a question step waits for the user's answer, which is given in the
  // workspace; Continue cannot move it on, so the controls show the question instead.
  function waitsForAnswer(run) {
    return run?.status === 'paused' && run.stepType === 'ask_question' && !run.approvalRequired;
  }

  // Reads the open question of the run waiting in `run` and shows it while that run still
  // waits for it; a failed read keeps the general title.
  async function readQuestion(run) {
    let detail;
    try {
      detail = await call('get_worker', { id: run.workerId });
    } catch {
      return;
    }
    const asked = (detail?.informationRequests ?? []).find(
      (request) => request.workerRunId === run.runId && request.status === 'open' && !request.dismissed,
    );
    if (!asked?.question) return;
    state.question = { runId: run.runId, text: asked.question };
    if (state.currentRun?.runId === run.runId && waitsForAnswer(state.currentRun)) {
      element('question-title').textContent = asked.question;
    }
  }

  // The sentence the engine refuses the retry of a failed run with, when it cannot go on (its
  // page went after a form it sent); empty otherwise, and for a run of an open task call,
  // whose retry the call decides.
  function retryRefusalOf(run, view) {
    const callRules = Boolean(view && (view.active || view.isChild));
    return run?.status === 'failed' && !callRules ? String(run.retryRefusal || '') : '';
  }

  // The run's error as the status box shows it: the sentence of a refused retry, which the
  // run's error ends with, is said once, where the retry stood or in the card.
  function errorLine(run, refusal) {
    const error = String(run.error ?? '');
    return refusal && error.endsWith(refusal) ? error.slice(0, -refusal.length).trimEnd() : error;
  }

  // The page area, which shows through the website pane while that holds no page, says
  // "Opening website…" until a page has loaded or ended; the pane of a failed run that does
  // not go on opens no page, which it says instead.
  let siteAreaWaits = true;
  function showSiteAreaWait(refusal) {
    if (!siteAreaWaits) return;
    const text = refusal ? 'No page is open for this run.' : 'Opening website…';
    if (element('site-area').textContent !== text) element('site-area').textContent = text;
  }

  function showRun(run) {
    if (!run || run.profileId !== profileId) return;
    state.currentRun = run;
    const view = taskCallRunView(run);
    const refusal = retryRefusalOf(run, view);
    showSiteAreaWait(refusal);
    element('status').className = `status status-${String(run.status ?? 'none')}`;
    element('status-label').textContent = statusText(run, view);
    element('step').textContent = stepText(run);
    element('error').textContent = errorLine(run, refusal);

    const linked = element('linked-run');
    linked.hidden = !view;
    if (view) {
      element('linked-run-title').textContent = view.title;
      element('linked-run-description').textContent = view.description;
      element('linked-run-open').textContent = view.linkLabel || 'View linked run';
    }

    const question = element('step-question');
    question.hidden = !waitsForAnswer(run);
    if (!question.hidden) {
      // The step's label names the kind of step ("Ask a question"), not the question: the
      // card shows the question the run asked, read from the task.
      const known = state.question?.runId === run.runId ? state.question.text : null;
      element('question-title').textContent = known || 'Tovik has a question';
      if (!known) readQuestion(run);
    }

    const approval = element('step-approval');
    approval.hidden = !run.approvalRequired;
    if (run.approvalRequired) {
      const failed = run.status === 'failed';
      element('approval-title').textContent = run.stepLabel || 'Website action';
      element('reload-approval').hidden = !run.reviewLoadError;
      // A failed run that cannot go on says why instead of offering a retry.
      element('approval-detail').textContent =
        refusal ||
        run.approvalDetail ||
        (failed ? 'Retry the step to review its current website action.' : 'Review the current action in this browser.');
      showApprovalPage(run.approvalPage);
    }
    drawCard(run);
    renderRunControls();
  }

  // --- the approval card's reading time -------------------------------------------------

  const reviewKey = (run) => (run?.approvalReview ? JSON.stringify(run.approvalReview) : null);
  // Whether two approval review tokens name the same request for approval, as the program
  // compares them.
  const reviewFields = ['stepRunId', 'attemptCount', 'repairRevision', 'requestedAt'];
  const sameReview = (one, other) => reviewFields.every((field) => (one?.[field] ?? null) === (other?.[field] ?? null));

  // The card a press would approve has been drawn as it now reads once the frame after the
  // change has been painted; any change of what it reads (a renamed page, the next step's
  // card, its text loaded) starts its reading time again.
  function drawCard(run) {
    const card = state.card;
    const reading = run?.approvalRequired
      ? JSON.stringify([run.runId, run.status, run.stepLabel ?? '', run.approvalDetail ?? null, run.approvalReview ?? null, run.approvalPage ?? null])
      : null;
    if (reading === card.reading) return;
    card.reading = reading;
    card.drawnAt = null;
    approvePress = null;
    if (reading === null) return;
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        if (card.reading !== reading) return;
        card.drawnAt = performance.now();
        setTimeout(renderRunControls, readingMilliseconds + 1);
      }),
    );
  }

  // Whether the card has been on screen as it reads for the reading time at `moment` (an
  // event's time stamp, on the same clock as the drawing's).
  function cardReadAt(moment) {
    return state.card.drawnAt !== null && moment - state.card.drawnAt >= readingMilliseconds;
  }

  const elementKinds = {
    button: 'the button',
    link: 'the link',
    field: 'the field',
    checkbox: 'the checkbox',
    option: 'the option',
    element: 'the element',
  };

  // The page the approval was asked on and the element the action acts on there, as that
  // page shows it; hidden until the program has read them.
  function showApprovalPage(page) {
    const box = element('approval-page');
    box.hidden = !page?.url;
    if (box.hidden) return;
    element('approval-page-address').textContent = page.url;
    element('approval-element').textContent = page.element
      ? `${elementKinds[page.kind] ?? 'the element'} “${page.element}”`
      : 'Not shown on this page';
  }

  // Shows a run state, first loading the text of the website action it asks to approve.
  async function reviewRunState(run) {
    if (!run || run.profileId !== profileId) return;
    if (!run.approvalReview) {
      showRun(run);
      return;
    }
    const pending = { ...run, approvalReview: null, approvalDetail: 'Loading the website action…' };
    showRun(pending);
    try {
      const detail = await call('read_browser_action_review', {
        profileId,
        runId: run.runId,
        expected: run.approvalReview,
      });
      if (typeof detail !== 'string' || detail.trim() === '') {
        throw new Error('The website action details could not be loaded.');
      }
      if (state.currentRun === pending) showRun({ ...run, approvalDetail: detail });
    } catch (failure) {
      if (state.currentRun === pending) showRun({ ...pending, reviewLoadError: true, approvalDetail: errorText(failure) });
    }
  }

  // --- run controls --------------------------------------------------------------------

  function setControl(id, { shown = true, enabled = true, text } = {}) {
    const control = element(id);
    control.hidden = !shown;
    control.disabled = !enabled;
    if (text !== undefined) control.textContent = text;
  }

  function renderRunControls() {
    const run = state.currentRun;
    const status = run?.status ?? null;
    const pending = state.runCommandPending;
    const selecting = state.pickerRequestId !== null;
    const active = activeStatuses.has(status);
    const view = run ? taskCallRunView(run) : null;
    const callRules = Boolean(view && (view.active || view.isChild));

    const select = element('select');
    select.disabled = pending || active || selecting;
    select.title = active
      ? 'Finish or stop this run before choosing an element.'
      : selecting
        ? 'Finish or cancel the current selection first.'
        : 'Choose an element on this page';

    setControl('start', { shown: Boolean(workerId), enabled: state.browserReady && Boolean(workerId) && !pending && !active && !selecting });
    setControl('pause', { enabled: (status === 'running' || status === 'waiting') && !pending });
    setControl('takeover', { enabled: status === 'running' && !pending });

    const paused = status === 'paused' && !run?.approvalRequired && !waitsForAnswer(run);
    element('answer-question').disabled = pending;
    if (callRules) {
      setControl('continue', { shown: true, enabled: view.canContinue && !pending && !selecting });
    } else {
      setControl('continue', { shown: paused, enabled: paused && !pending && !selecting });
    }

    const failed = status === 'failed';
    const recovery = run?.sourceRecovery;
    const showRecovery = failed && !view?.isChild && !view?.active && Boolean(recovery);
    element('source-recovery').hidden = !showRecovery;
    if (showRecovery) {
      element('source-address').textContent = recovery.url ?? '';
      setControl('source-action', {
        enabled: !pending && !selecting,
        text: recovery.canReopen ? 'Reopen source and retry' : 'Use in address bar',
      });
    }

    // The engine refuses the retry of a run that cannot go on (its page went after a form it
    // sent): the controls leave out what would retry it and say the engine's sentence instead.
    const refusal = retryRefusalOf(run, view);
    if (callRules) {
      setControl('retry', { shown: true, enabled: view.canRetry && !pending && !selecting, text: 'Continue reviewed child' });
    } else {
      setControl('retry', {
        shown: failed && !refusal,
        enabled: failed && !refusal && !pending && !selecting,
        text: run?.stepType === 'check_session' ? 'Check sign-in again' : 'Retry unchanged',
      });
    }
    // In the place of the retry, unless the approval card already says it.
    const said = element('retry-refusal');
    said.hidden = !refusal || !element('step-approval').hidden;
    if (said.textContent !== refusal) said.textContent = refusal;
    // A repair would change the pinned definition of a called task, so a child never offers it;
    // a repair ends in a retry, so a run whose retry is refused does not either.
    setControl('repair', {
      shown: failed && targetStepTypes.has(run?.stepType) && !view?.isChild && !refusal,
      enabled: !pending && !selecting,
    });
    setControl('stop', {
      enabled: Boolean(run?.runId) && (active || failed) && !pending,
    });
    const callHoldsApproval = Boolean(view && (view.treePaused || view.needsReview));
    // A failed run's step is approved by retrying it, which "Retry unchanged" does: the card
    // offers no button that cannot work. A card approves only the page it names, so one whose
    // page is not named yet waits for it; one whose approval was sent waits for its answer.
    const approve = element('approve-step');
    const sent = Boolean(run?.approvalReview) && state.card.approved === reviewKey(run);
    approve.hidden = failed;
    element('approval-scope').hidden = failed;
    approve.disabled =
      failed || !run?.approvalRequired || !run?.approvalReview || !run?.approvalPage?.url || pending || selecting ||
      callHoldsApproval || sent || !cardReadAt(performance.now());
    const wait = element('approval-wait');
    const waiting = Boolean(run?.approvalRequired && !failed && !run?.reviewLoadError && !run?.approvalPage?.url);
    const refused = run?.approvalRequired && !failed && !sent && state.card.refused?.key === reviewKey(run)
      ? state.card.refused.text
      : '';
    wait.hidden = !(waiting || (sent && state.card.keptText) || refused);
    const waitText = waiting
      ? 'Reading the page this action acts on…'
      : sent
        ? state.card.keptText ?? ''
        : refused;
    if (wait.textContent !== waitText) wait.textContent = waitText;
    element('linked-run-open').disabled = pending || selecting;
  }

  async function runCommand(work) {
    state.runCommandPending = true;
    renderRunControls();
    try {
      await work();
    } catch (failure) {
      showError(failure);
    } finally {
      state.runCommandPending = false;
      renderRunControls();
    }
  }

  function controlRun(action, extra = {}) {
    const run = state.currentRun;
    if (!run?.runId || state.runCommandPending) return;
    runCommand(() => call('control_live_run', { profileId, action, expectedRunId: run.runId, ...extra }));
  }

  // Brings the workspace forward on the run's task, where the question is answered.
  function answerQuestion() {
    if (!waitsForAnswer(state.currentRun) || state.runCommandPending) return;
    runCommand(() => call('return_to_tovik', { profileId, workerId, refresh: true }));
  }

  function startRun() {
    if (element('start').disabled || state.runCommandPending || !workerId) return;
    runCommand(() => call('start_live_worker', { id: workerId }));
  }

  // The moment the press on "Approve this step" began: its pointer's press, when one came
  // on the button, else the click's own (a key).
  let approvePress = null;

  // A press counts only for the card as it had been drawn for the reading time before the
  // press began, judged by the press's own event time; an earlier one does nothing. The
  // program checks the card again: its page, when it was drawn and when the press came.
  function approveStep(event) {
    const run = state.currentRun;
    const began = approvePress !== null && approvePress <= event.timeStamp ? approvePress : event.timeStamp;
    approvePress = null;
    if (!run?.approvalReview || !run.approvalPage?.url || element('approve-step').disabled || !cardReadAt(began)) return;
    if (!run?.runId || state.runCommandPending) return;
    const key = reviewKey(run);
    state.card.approved = key;
    state.card.keptText = null;
    state.card.refused = null;
    runCommand(async () => {
      try {
        const answer = await call('control_live_run', {
          profileId,
          action: 'approve_step',
          expectedRunId: run.runId,
          expectedApproval: run.approvalReview,
          approvalCard: { page: run.approvalPage, drawnAt: state.card.drawnAt, pressedAt: began },
        });
        // A store another program holds keeps the approval until it lets go: the card says so
        // and takes no second press meanwhile.
        if (typeof answer === 'string' && answer !== '' && state.card.approved === key) {
          state.card.keptText = answer;
          showToast(answer);
        }
      } catch (failure) {
        if (state.card.approved === key) state.card.approved = null;
        throw failure;
      }
    });
  }

  function openLinkedRun() {
    const run = state.currentRun;
    const view = run ? taskCallRunView(run) : null;
    if (!view || state.runCommandPending) return;
    runCommand(() =>
      call('open_task_call_run', { profileId, expectedRunId: run.runId, invocationId: view.invocationId }),
    );
  }

  function recoverSource() {
    const recovery = state.currentRun?.sourceRecovery;
    if (!recovery || state.runCommandPending) return;
    if (!recovery.canReopen) {
      const input = element('url');
      input.value = recovery.url ?? '';
      // The source's address waits in the bar for Return like an edit of the person's own.
      addressHeld = true;
      input.focus();
      input.select();
      showToast('Press Return to open the source, then retry the failed read.');
      return;
    }
    runCommand(() =>
      call('recover_source_read', {
        profileId,
        workerId,
        runId: recovery.runId,
        stepRunId: recovery.stepRunId,
        attempt: recovery.attempt,
        action: 'retry',
      }),
    );
  }

  let reloadingApproval = false;
  async function reloadApproval() {
    if (reloadingApproval) return;
    reloadingApproval = true;
    element('reload-approval').disabled = true;
    try {
      await call('sync_focused_browser', { profileId });
    } catch (failure) {
      showError(failure);
    } finally {
      reloadingApproval = false;
      element('reload-approval').disabled = false;
    }
  }

  // --- element picking -----------------------------------------------------------------

  function resetDialogForm() {
    element('picked-title').textContent = 'Element selected';
    element('picked-description').textContent = '';
    element('picked-selector').textContent = '';
    element('picked-type-field').hidden = false;
    element('picked-label-field').hidden = false;
    element('picked-label').required = true;
    element('picked-label').value = '';
    element('picked-submit').textContent = 'Review new step';
  }

  function resetPicker() {
    if (state.pickerRequestId !== null) {
      state.completedPickerGeneration = Math.max(state.completedPickerGeneration, state.pickerGeneration);
    }
    state.pickerRequestId = null;
    state.locator = null;
    state.repairContext = null;
    setPickerMode('add');
    resetDialogForm();
  }

  function setPickerMode(mode, requestId, generation, ready) {
    if (typeof generation === 'number') {
      if (generation < state.pickerGeneration || generation <= state.completedPickerGeneration) return false;
      state.pickerGeneration = generation;
    }
    if (requestId) state.pickerRequestId = requestId;
    state.pickerMode = mode || 'add';
    const node = state.pickerMode === 'node';
    element('picker-guidance').hidden = !node;
    element('picker-guidance-text').textContent =
      ready === false ? 'Preparing element selection…' : 'Choose an element on the page';
    element('cancel-selection').disabled = state.pickerRequestId === null;
    element('page-action').hidden = node;
    renderRunControls();
    return true;
  }

  async function beginPicker(mode) {
    resetPicker();
    state.pickerMode = mode;
    if (mode === 'repair') state.repairContext = state.currentRun ? { ...state.currentRun } : null;
    try {
      await call('begin_element_selection', { profileId, mode });
    } catch (failure) {
      resetPicker();
      showError(failure);
    }
  }

  async function cancelNodeSelection() {
    if (state.pickerRequestId === null) {
      showToast('Selection is still preparing. Try again shortly.');
      return;
    }
    const requestId = state.pickerRequestId;
    try {
      await call('cancel_element_selection', { profileId, selectionMode: state.pickerMode, requestId });
      if (state.pickerRequestId === requestId) resetPicker();
    } catch (failure) {
      showError(failure);
    }
  }

  function prepareDialog() {
    const locator = state.locator ?? {};
    element('picked-selector').textContent = locator.selector ?? '';
    if (state.pickerMode === 'repair') {
      const label = state.repairContext?.stepLabel || 'this step';
      element('picked-title').textContent = 'Repair failed step';
      element('picked-description').textContent =
        `Replace the target for “${label}” in this run only. Future runs keep the saved task settings. ` +
        'Clicks and typing require fresh approval.';
      element('picked-type-field').hidden = true;
      element('picked-label-field').hidden = true;
      element('picked-label').required = false;
      element('picked-submit').textContent = 'Use target & retry';
    } else {
      element('picked-title').textContent = 'Element selected';
      element('picked-description').textContent = locator.name || locator.text || locator.role || '';
      element('picked-type-field').hidden = false;
      element('picked-label-field').hidden = false;
      element('picked-label').required = true;
      element('picked-label').value = locator.name ? `Use ${locator.name}` : 'Use selected element';
      element('picked-submit').textContent = 'Review new step';
    }
  }

  async function elementSelected(payload) {
    if (payload.requestId && payload.requestId !== state.pickerRequestId) return;
    if ((payload.selectionMode ?? state.pickerMode) === 'node') {
      resetPicker();
      return;
    }
    if (payload.selectionMode) state.pickerMode = payload.selectionMode;
    state.locator = payload.locator ?? null;
    prepareDialog();
    try {
      // The website pane lies over this page and would cover the dialog.
      await call('set_focused_site_visible', { profileId, visible: false });
    } catch (failure) {
      showError(failure);
      return;
    }
    const dialog = element('picked');
    if (!dialog.open) dialog.showModal();
  }

  // Closes the element dialog once the website pane is back; answers whether it closed.
  async function closeDialog() {
    if (state.pickerSaving) return false;
    try {
      await call('set_focused_site_visible', { profileId, visible: true });
    } catch (failure) {
      showError(failure);
      return false;
    }
    const dialog = element('picked');
    if (dialog.open) dialog.close();
    resetPicker();
    return true;
  }

  async function pickAgain() {
    const mode = state.pickerMode;
    if (await closeDialog()) await beginPicker(mode);
  }

  async function submitPicked() {
    if (state.pickerSaving) return;
    const locator = state.locator;
    if (state.pickerMode === 'repair') {
      const context = state.repairContext;
      if (!context?.stepRunId) {
        showToast('The failed step is no longer available.');
        return;
      }
      state.pickerSaving = true;
      try {
        await call('repair_picked_step', {
          input: {
            profileId,
            runId: context.runId,
            stepRunId: context.stepRunId,
            expectedRevision: context.repairRevision ?? 0,
            locator,
          },
        });
        state.pickerSaving = false;
        await closeDialog();
        showToast('Target repaired. Retrying step…');
        await call('control_live_run', { profileId, action: 'retry', expectedRunId: context.runId });
      } catch (failure) {
        showError(failure);
      } finally {
        state.pickerSaving = false;
      }
      return;
    }
    state.pickerSaving = true;
    try {
      await call('add_picked_step', {
        workerId,
        stepType: element('picked-type').value,
        label: element('picked-label').value,
        locator,
      });
      state.pickerSaving = false;
      await closeDialog();
      await call('return_to_tovik', { profileId, refresh: false, draftWorkerId: workerId });
    } catch (failure) {
      showError(failure);
    } finally {
      state.pickerSaving = false;
    }
  }

  // --- navigation and the task tools ---------------------------------------------------

  // The address bar keeps what the person is doing in it. A navigation report that comes
  // while the bar has the focus and the person has typed, selected or placed the caret in it
  // (a page redirecting, a slow load ending) changes the pane's address without replacing
  // the bar's text, which would drop the selection and let typing append to the new
  // address; Return opens what was typed. Giving the bar up (Escape, or the focus leaving
  // it) shows the pane's address again. A bar that only has the focus follows the pane.
  let addressHeld = false;
  // Counts the navigation reports, so that an address just sent does not replace a report
  // that came back before the command's answer.
  let navigationReports = 0;

  function holdingAddress() {
    return addressHeld && document.activeElement === element('url');
  }

  function showPaneAddress() {
    addressHeld = false;
    element('url').value = state.currentUrl;
  }

  // A bar that follows the pane shows its address now. A bar with the focus and its whole
  // text selected (after Escape, or reached by Tab) keeps the whole new address selected, so
  // what the person types next replaces it rather than being added to its end.
  function followPane() {
    if (holdingAddress()) return;
    const bar = element('url');
    const whole =
      document.activeElement === bar && bar.value.length > 0 && bar.selectionStart === 0 && bar.selectionEnd === bar.value.length;
    bar.value = state.currentUrl;
    if (whole) bar.select();
  }

  function addressToOpen(text) {
    const trimmed = text.trim();
    return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
  }

  // The address as the pane is given it: the program opens the parsed address's own form.
  function openedAddress(address) {
    try {
      return new URL(address).href;
    } catch {
      return address;
    }
  }

  async function navigate(event) {
    event.preventDefault();
    const typed = element('url').value;
    const address = addressToOpen(typed);
    const reportsBefore = navigationReports;
    // The edit is sent: the report of the navigation it starts may show its address.
    addressHeld = false;
    try {
      await call('navigate_focused_browser', { profileId, url: address });
      // The pane now shows this address, loading, loaded or as its error page when the load
      // fails (a refused port, no such site), which sends no report: the bar shows it, as
      // Escape and leaving the bar do later, unless a report has come meanwhile or the
      // person is at work in the bar again.
      if (navigationReports === reportsBefore) {
        state.currentUrl = openedAddress(address);
        followPane();
      }
    } catch (failure) {
      // The pane still shows its own page, so the bar shows that page's address again,
      // unless something else has been typed meanwhile.
      if (element('url').value === typed) element('url').value = state.currentUrl;
      showError(failure);
    }
  }

  async function usePage() {
    if (!workerId) {
      showToast('Open this browser from a task first.');
      return;
    }
    if (state.usePagePending) return;
    state.usePagePending = true;
    element('use-page').disabled = true;
    element('page-action').disabled = true;
    try {
      await call('use_page_for_worker', { workerId, url: state.currentUrl });
      await call('return_to_tovik', { profileId, refresh: false, draftWorkerId: workerId });
    } catch (failure) {
      showError(failure);
    } finally {
      state.usePagePending = false;
      element('use-page').disabled = false;
      element('page-action').disabled = false;
    }
  }

  async function goBack() {
    if (state.pickerMode === 'node') {
      await cancelNodeSelection();
      return;
    }
    try {
      // The workspace reloads the run that just ended before deciding what the task needs.
      await call('return_to_tovik', { profileId, workerId, refresh: true });
    } catch (failure) {
      showError(failure);
    }
  }

  async function browserAction(action) {
    try {
      await call('focused_browser_action', { profileId, action });
    } catch (failure) {
      showError(failure);
    }
  }

  // --- events and start-up -------------------------------------------------------------

  const clickHandlers = {
    return: goBack,
    start: startRun,
    pause: () => controlRun('pause'),
    takeover: () => controlRun('takeover'),
    continue: () => controlRun('continue'),
    retry: () => controlRun('retry'),
    stop: () => controlRun('stop'),
    repair: () => beginPicker('repair'),
    'approve-step': approveStep,
    'answer-question': answerQuestion,
    'reload-approval': reloadApproval,
    'linked-run-open': openLinkedRun,
    'source-action': recoverSource,
    'use-page': usePage,
    'page-action': usePage,
    select: () => beginPicker('add'),
    'cancel-selection': cancelNodeSelection,
    'picked-close': closeDialog,
    'picked-again': pickAgain,
  };

  function onClick(event) {
    const control = event.target.closest('button');
    if (!control || control.disabled) return;
    const action = control.dataset.browserAction;
    if (action) {
      browserAction(action);
      return;
    }
    const handler = clickHandlers[control.id];
    if (handler) handler(event);
  }

  const events = {
    'guided-application-updated': (payload) => {
      if (workerId && payload?.workerId === workerId) loadWorker().catch(showError);
    },
    'focused-run-state': (payload) => reviewRunState(payload),
    // An approval kept while another program held the store was refused once it let go: the
    // card that sent it says so in place of the wait, and its button works again.
    'focused-approval-refused': (payload) => {
      if (payload?.profileId !== profileId) return;
      const card = state.card;
      const run = state.currentRun;
      if (card.approved === null || !card.keptText || run?.runId !== payload.runId) return;
      if (!sameReview(JSON.parse(card.approved), payload.approvalReview)) return;
      card.refused = { key: card.approved, text: String(payload.message ?? '') };
      card.approved = null;
      card.keptText = null;
      showToast(card.refused.text);
      renderRunControls();
    },
    'focused-browser-navigation': (payload) => {
      if (payload?.profileId !== profileId) return;
      navigationReports += 1;
      state.currentUrl = payload.url ?? '';
      followPane();
    },
    'focused-browser-loaded': (payload) => {
      if (payload?.profileId !== profileId) return;
      siteAreaWaits = false;
      element('site-area').textContent = '';
    },
    // The pane's page closed with its browser process: nothing is opening until it loads again.
    'focused-browser-page-ended': (payload) => {
      if (payload?.profileId !== profileId) return;
      siteAreaWaits = false;
      element('site-area').textContent = String(payload.message ?? '');
    },
    'focused-picker-started': (payload) => {
      if (payload?.profileId !== profileId) return;
      const applied = setPickerMode(payload.mode, payload.requestId, payload.generation, payload.ready);
      if (applied && payload.mode === 'node' && payload.ready !== false) showToast('Choose the element this step should use.');
    },
    'focused-element-selected': (payload) => {
      if (payload?.profileId !== profileId) return;
      elementSelected(payload);
    },
    'focused-element-selection-cancelled': (payload) => {
      if (payload?.profileId !== profileId) return;
      if (payload.requestId && payload.requestId !== state.pickerRequestId) return;
      resetPicker();
      if (payload.reason) showToast(payload.reason);
    },
  };

  const guidedPanel = workerId
    ? createGuidedApplyPanel(call, {
        workerId,
        root: element('guided-apply'),
        onChanged: () => loadWorker().catch(showError),
        notify: (message) => showToast(message),
      })
    : null;

  async function loadWorker() {
    const detail = await call('get_worker', { id: workerId });
    const worker = detail?.worker ?? detail;
    element('worker-name').textContent = worker?.name || 'Browser session';
    element('worker-purpose').textContent = worker?.purpose || 'Browse, test, and repair steps here.';
    await guidedPanel?.show(detail);
  }

  async function showSession() {
    const profiles = await call('list_browser_profiles');
    const profile = Array.isArray(profiles) ? profiles.find((candidate) => candidate.id === profileId) : null;
    if (profile) element('profile-name').textContent = `${profile.siteName} — ${profile.name}`;
  }

  async function start() {
    document.addEventListener('click', onClick);
    // A press on the approval button is timed from its pointer's press, which comes first.
    document.addEventListener(
      'pointerdown',
      (event) => {
        if (event.target instanceof Element && event.target.closest('#approve-step')) approvePress = event.timeStamp;
      },
      true,
    );
    element('url-form').addEventListener('submit', navigate);
    const address = element('url');
    const hold = () => {
      addressHeld = true;
    };
    // Typing, a click that places the caret or selects, and keys that select or move the
    // caret (Ctrl+A, the arrows, Home and End) are the person at work in the bar.
    address.addEventListener('input', hold);
    address.addEventListener('pointerdown', hold);
    address.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') return;
      if (event.key !== 'Escape') {
        hold();
        return;
      }
      if (!addressHeld && address.value === state.currentUrl) return;
      event.preventDefault();
      showPaneAddress();
      address.select();
    });
    address.addEventListener('blur', showPaneAddress);
    const dialog = element('picked');
    dialog.addEventListener('cancel', (event) => {
      event.preventDefault();
      closeDialog();
    });
    element('picked-form').addEventListener('submit', (event) => {
      event.preventDefault();
      submitPicked();
    });
    if (!workerId) element('return').textContent = '← Back to Tovik';
    for (const slot of document.querySelectorAll('[data-button-icon]')) slot.innerHTML = icon(slot.dataset.buttonIcon);
    renderRunControls();
    // Every subscription is in place before the native side is asked to send its state.
    for (const [name, handler] of Object.entries(events)) listen(name, handler);
    try {
      await call('sync_focused_browser', { profileId });
      if (workerId) await loadWorker();
      state.browserReady = true;
      renderRunControls();
      await showSession();
    } catch (failure) {
      state.browserReady = true;
      renderRunControls();
      showError(failure);
    }
    window.addEventListener('resize', () => {
      call('sync_focused_browser', { profileId }).catch(showError);
    });
  }

  return start();
}
