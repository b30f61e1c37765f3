// The reusable versions of a task: what the task offers other tasks (values a caller may
// fill, results it may return), the interface the author picks from them, the preview of
// exactly that version, its publication, and the versions already published. The session
// keeps the dialog's state; `renderTaskCallable` draws it. Nothing is stored before
// publication, and a publication always carries the digest of the preview the author saw.

import { errorText } from './bridge.js';
import { escapeHtml } from './format.js';

const digestPattern = /^[0-9a-f]{64}$/;

// An interface name (ASCII letters, digits and "_") from the last part of a target.
function portName(text, taken) {
  const base = (String(text).split(/[/:]/).filter(Boolean).at(-1) ?? 'value').replace(/[^A-Za-z0-9_]/g, '_').slice(0, 60) || 'value';
  let name = base;
  for (let n = 2; taken.has(name); n += 1) name = `${base}_${n}`;
  taken.add(name);
  return name;
}

// The interface made of the chosen input targets and output sources, in the order offered.
export function composeInterface(inspection, chosenInputs, chosenOutputs) {
  const taken = new Set();
  const inputs = (inspection?.inputTargets ?? [])
    .filter((option) => chosenInputs.has(option.id))
    .map((option) => ({
      name: portName(option.target.pointer ?? option.target.inputKey, taken),
      label: option.label,
      dataType: option.dataType,
      required: true,
      default: null,
      targets: [option.target],
    }));
  const outputNames = new Set();
  const outputs = (inspection?.outputSources ?? [])
    .filter((option) => chosenOutputs.has(option.id))
    .map((option) => ({
      name: portName(option.source.outputKey, outputNames),
      label: option.label,
      dataType: option.dataType,
      required: true,
      source: option.source,
    }));
  return { inputs, outputs };
}

export function taskCallableSession(call, onChange = () => {}) {
  let state = { open: false };
  const set = (patch) => {
    state = { ...state, ...patch };
    onChange(state);
  };
  const pending = () => composeInterface(state.inspection, state.chosenInputs, state.chosenOutputs);

  return {
    get state() {
      return state;
    },
    async open(taskId) {
      set({ open: true, taskId, busy: 'loading', inspection: null, chosenInputs: new Set(), chosenOutputs: new Set(),
        preview: null, published: null, error: null });
      try {
        const inspection = await call('inspect_task_callable', { taskId });
        if (inspection?.taskId !== taskId || !inspection?.appliedPlanVersionId) {
          set({ busy: null, error: 'The task answered for another plan. Close this dialog and open it again.' });
          return;
        }
        set({ busy: null, inspection });
      } catch (failure) {
        set({ busy: null, error: errorText(failure) });
      }
    },
    close() {
      set({ open: false, busy: null });
    },
    toggle(kind, id, chosen) {
      const key = kind === 'input' ? 'chosenInputs' : 'chosenOutputs';
      const next = new Set(state[key]);
      if (chosen) next.add(id);
      else next.delete(id);
      // A changed interface is a different version: its preview no longer holds.
      set({ [key]: next, preview: null, published: null, error: null });
    },
    async preview() {
      const { taskId, inspection } = state;
      set({ busy: 'previewing', error: null, published: null });
      try {
        const answer = await call('preview_task_callable', { taskId, interface: pending(), permissions: inspection.permissions });
        if (answer?.snapshot?.taskId !== taskId || !digestPattern.test(answer?.digest ?? '') ||
          answer.snapshot.planVersionId !== inspection.appliedPlanVersionId) {
          set({ busy: null, preview: null, error: 'The preview does not match this task’s applied plan. Open the dialog again.' });
          return;
        }
        set({ busy: null, preview: answer });
      } catch (failure) {
        set({ busy: null, preview: null, error: errorText(failure) });
      }
    },
    async publish() {
      const { taskId, inspection, preview } = state;
      if (!preview) return null;
      set({ busy: 'publishing', error: null });
      const input = { taskId, expectedSnapshotDigest: preview.digest, interface: pending(), permissions: inspection.permissions };
      try {
        const version = await call('publish_task_callable', { input });
        if (version?.pin?.taskId !== taskId || version?.pin?.digest !== preview.digest) {
          set({ busy: null, preview: null, error: 'The published version is not the one you reviewed. Preview it again.' });
          return null;
        }
        const versions = [version, ...(inspection.versions ?? []).filter((v) => v.pin.versionId !== version.pin.versionId)];
        set({ busy: null, published: version, inspection: { ...inspection, versions } });
        return version;
      } catch (failure) {
        // Whatever failed, the author reviews the current task again before publishing.
        set({ busy: null, preview: null, error: errorText(failure) });
        return null;
      }
    },
  };
}

function choice(kind, option, chosen, disabled) {
  return `<div><label><input type="checkbox" data-task-callable-choice="${kind}" value="${escapeHtml(option.id)}"${chosen ? ' checked' : ''}${disabled ? ' disabled' : ''}> ${escapeHtml(option.label)}</label></div>`;
}

function optionList(title, kind, options, chosen, disabled, empty) {
  const rows = options.map((option) => choice(kind, option, chosen.has(option.id), disabled));
  return `<fieldset class="form-group"><legend>${title}</legend>${rows.length ? rows.join('') : `<p class="section-note">${empty}</p>`}</fieldset>`;
}

function versionList(versions) {
  if (!versions.length) return '<p class="section-note">No reusable version yet.</p>';
  const rows = versions.map((version) => `<li>Version ${escapeHtml(String(version.versionNumber))} · ${escapeHtml(version.title)} · ${version.interface.inputs.length} inputs, ${version.interface.outputs.length} results</li>`);
  return `<ul class="plain-list" data-task-callable-versions>${rows.join('')}</ul>`;
}

// The dialog's content for the session state.
export function renderTaskCallable(state) {
  const busy = Boolean(state.busy);
  const body = [];
  if (state.busy === 'loading') body.push('<p class="section-note" role="status">Reading the applied plan…</p>');
  const inspection = state.inspection;
  if (inspection) {
    body.push(optionList('Values a calling task provides', 'input', inspection.inputTargets, state.chosenInputs, busy, 'This task has no value a caller can fill.'));
    body.push(optionList('Results it returns', 'output', inspection.outputSources, state.chosenOutputs, busy, 'This task has no step result to return.'));
    const permissions = inspection.permissions;
    const origins = permissions.browserOrigins.length ? permissions.browserOrigins.map(escapeHtml).join(', ') : 'none';
    body.push(`<p class="section-note">Needs ${permissions.capabilityIds.map(escapeHtml).join(', ') || 'no capability'}; websites: ${origins}.</p>`);
    if (state.preview) {
      body.push(`<p class="section-note" role="status" data-task-callable-digest>Reviewed version ${escapeHtml(state.preview.digest.slice(0, 12))} of “${escapeHtml(state.preview.snapshot.title)}”. Publishing stores exactly this version.</p>`);
    }
    if (state.published) {
      body.push(`<p class="section-note" role="status">Published as version ${escapeHtml(String(state.published.versionNumber))}. Tasks that call it keep this exact version.</p>`);
    }
    body.push(`<h3 class="section-title">Published versions</h3>${versionList(inspection.versions ?? [])}`);
  }
  if (state.error) body.push(`<p class="form-error" role="alert">${escapeHtml(state.error)}</p>`);
  const buttons = [`<button type="button" class="btn btn-secondary" data-task-callable="close"${state.busy === 'publishing' ? ' disabled' : ''}>Close</button>`];
  if (inspection && !state.published) {
    if (state.preview) {
      buttons.push(`<button type="button" class="btn btn-primary" data-task-callable="publish"${busy ? ' disabled' : ''}>${state.busy === 'publishing' ? 'Publishing…' : 'Publish this version'}</button>`);
    } else {
      const none = state.chosenOutputs.size === 0;
      buttons.push(`<button type="button" class="btn btn-primary" data-task-callable="preview"${busy || none ? ' disabled' : ''}>${state.busy === 'previewing' ? 'Checking…' : 'Preview version'}</button>`);
    }
  }
  return `<div class="sheet-head">
  <div>
    <p class="eyebrow">${escapeHtml(inspection?.title ?? 'Task')}</p>
    <h2 class="sheet-title" id="task-callable-title">Reusable versions</h2>
  </div>
</div>
<div class="sheet-body">${body.join('\n')}</div>
<div class="sheet-foot">${buttons.join('')}</div>`;
}
