// The "Packs" section of the task library: the user's pack drafts as cards, the pack editor
// (a new pack, or the next version of one), the installation and export reviews of a pack,
// and the inspection of a pack file someone gave the user. Registered with the library's
// section list at start; every call goes through the `call` function handed to it.

import { escapeHtml } from '../format.js';
import { registerLibrarySection } from './library-sections.js';
import { releaseReviewSections, setupLabel } from './release-detail.js';

export const packFileLimit = 1024 * 1024;

const licenseLabels = {
  single_account: 'One person',
  business: 'One business',
  unlimited_updates: 'Updates included',
};

export function priceLabel(pack) {
  if (pack.priceMinor === null || pack.priceMinor === undefined) return 'Price not set';
  if (pack.priceMinor === 0) return 'Free';
  try {
    return new Intl.NumberFormat('en-US', { style: 'currency', currency: pack.currency }).format(pack.priceMinor / 100);
  } catch {
    return `${(pack.priceMinor / 100).toFixed(2)} ${pack.currency}`;
  }
}

// The number of digits after the point in a price of `currency` (2 for US dollars): a
// person types the price as it is written, the pack keeps it in the currency's smallest unit.
function priceDigits(currency) {
  try {
    return new Intl.NumberFormat('en-US', { style: 'currency', currency }).resolvedOptions().maximumFractionDigits;
  } catch {
    return 2;
  }
}

// The typed text of a price kept in minor units; empty when none is set.
export function priceText(priceMinor, currency) {
  if (priceMinor === null || priceMinor === undefined) return '';
  const digits = priceDigits(currency);
  return (priceMinor / 10 ** digits).toFixed(digits);
}

// The minor units of a typed price ("12.50" is 1250 cents): null for an empty text,
// undefined for one that is not an amount of the currency.
export function priceMinorOf(text, currency) {
  const typed = String(text ?? '').trim().replace(/^\$/, '');
  if (typed === '') return null;
  const digits = priceDigits(currency);
  const pattern = digits > 0 ? new RegExp(`^\\d+(\\.\\d{1,${digits}})?$`) : /^\d+$/;
  if (!pattern.test(typed)) return undefined;
  const [whole, fraction = ''] = typed.split('.');
  return Number(whole) * 10 ** digits + Number(fraction.padEnd(digits, '0') || 0);
}

function newRequestId() {
  return crypto.randomUUID();
}

function errorText(error) {
  if (error && typeof error === 'object' && 'message' in error) return String(error.message);
  return String(error);
}

// The state of one section on screen. `packs` is the listing; `editor` the open editor;
// `review` an installation or export review; `inspection` a pack file's review.
const pinAvailable = (tasks, item) => tasks.some((task) => task.id === item.packageId && task.version === item.packageVersion);

// The version chooser of an included task: shown when the library has several versions of
// it, or when the pinned one is no longer there, so the person can pick another.
function versionChooser(tasks, item, index) {
  const versions = tasks.filter((task) => task.id === item.packageId).map((task) => task.version).sort((a, b) => b - a);
  const available = versions.includes(item.packageVersion);
  if (available && versions.length < 2) return '';
  const options = [
    ...(available ? [] : [`<option value="${item.packageVersion}" selected disabled>Version ${item.packageVersion} · Unavailable</option>`]),
    ...versions.map((version) => `<option value="${version}"${version === item.packageVersion ? ' selected' : ''}>Version ${version}</option>`),
  ].join('');
  return `<select class="input pack-version" data-pack-version="${index}" aria-label="Version of task ${index + 1}">${options}</select>`;
}

export function packSession(call) {
  const state = { packs: [], tasks: [], editor: null, review: null, inspection: null, notice: null, error: null };
  // A save keeps its request ID until the intent changes, so a retried save is recognised.
  let pendingSave = null;

  const session = {
    state,
    async load() {
      state.packs = await call('list_marketplace_packs', {});
      try {
        const entries = await call('list_task_marketplace', {});
        state.tasks = entries.filter((entry) => entry.visibility === 'private' && entry.author === 'You');
      } catch {
        state.tasks = [];
      }
    },
    // Takes the lists `other` read after a change made elsewhere, keeping this session's
    // editor, review and file inspection; answers this session.
    adoptLists(other) {
      state.packs = other.state.packs;
      state.tasks = other.state.tasks;
      return session;
    },
    openEditor(pack = null) {
      state.notice = null;
      state.review = null;
      state.editor = {
        id: pack?.id ?? null,
        baseVersion: pack?.version ?? null,
        name: pack?.name ?? '',
        summary: pack?.summary ?? '',
        category: pack?.category ?? 'other',
        price: priceText(pack?.priceMinor, pack?.currency ?? 'USD'),
        currency: pack?.currency ?? 'USD',
        licenseType: pack?.licenseType ?? 'single_account',
        items: (pack?.items ?? []).map((item) => ({ ...item })),
        stale: false,
        saving: false,
        error: null,
      };
    },
    edit(field, value) {
      if (!state.editor) return;
      state.editor[field] = value;
      state.editor.error = null;
    },
    toggleTask(packageId, packageVersion) {
      const items = state.editor.items;
      const at = items.findIndex((item) => item.packageId === packageId);
      if (at >= 0) items.splice(at, 1);
      else items.push({ packageId, packageVersion });
    },
    pinVersion(index, version) {
      const item = state.editor?.items[index];
      if (!item) return;
      item.packageVersion = version;
      state.editor.error = null;
    },
    // Takes the included task at `index` out of the pack: the only way to drop a task that
    // has left the library, which has no box to clear among the choices.
    removeItem(index) {
      const items = state.editor?.items;
      if (!items || index < 0 || index >= items.length) return;
      items.splice(index, 1);
      state.editor.error = null;
    },
    move(index, delta) {
      const items = state.editor.items;
      const to = index + delta;
      if (to < 0 || to >= items.length) return;
      [items[index], items[to]] = [items[to], items[index]];
    },
    async save() {
      const editor = state.editor;
      if (!editor || editor.saving || editor.stale) return;
      if (!editor.name.trim() || !editor.summary.trim()) {
        editor.error = 'Add a name and description.';
        return;
      }
      if (editor.items.length < 2) {
        editor.error = 'Choose at least two tasks.';
        return;
      }
      // A pack pins exact versions: one that left the library cannot be saved into it.
      if (editor.items.some((item) => !pinAvailable(state.tasks, item))) {
        editor.error = 'Choose an available version or remove the unavailable task.';
        return;
      }
      const priceMinor = priceMinorOf(editor.price, editor.currency);
      if (priceMinor === undefined) {
        editor.error = `Enter the price as an amount in ${editor.currency}, such as ${priceText(1250, editor.currency)}.`;
        return;
      }
      const input = {
        id: editor.id,
        name: editor.name,
        summary: editor.summary,
        category: editor.category,
        priceMinor,
        currency: editor.currency,
        licenseType: editor.licenseType,
        items: editor.items,
      };
      const intent = JSON.stringify([input, editor.baseVersion]);
      if (!pendingSave || pendingSave.intent !== intent) pendingSave = { intent, requestId: newRequestId() };
      editor.saving = true;
      try {
        const saved = await call('save_marketplace_pack', {
          input,
          expectedVersion: editor.baseVersion,
          requestId: pendingSave.requestId,
        });
        pendingSave = null;
        state.editor = null;
        state.notice = `Saved pack version ${saved.version}.`;
        await session.load();
      } catch (error) {
        editor.saving = false;
        if (error && error.code === 'pack_changed') editor.stale = true;
        if (error && error.code === 'release_removed') pendingSave = null;
        editor.error = errorText(error);
      }
    },
    async discardAndReload() {
      state.editor = null;
      pendingSave = null;
      await session.load();
    },
    closeEditor() {
      state.editor = null;
    },
    async remove(id, version) {
      await call('remove_marketplace_pack', { id, version });
      state.notice = 'Pack draft removed.';
      await session.load();
    },
    async openReview(kind, id, version) {
      state.editor = null;
      const command = kind === 'export' ? 'review_private_pack_export' : 'review_private_pack';
      // A notice of an earlier step ("Saved pack version 1.") is not left above the review
      // and the result it leads to.
      state.notice = null;
      state.review = { kind, id, version, data: null, result: null, error: null, busy: true };
      try {
        const data = await call(command, { id, version });
        // Each member's own release review, read beside the pack's: a member whose review
        // cannot be read says so and keeps the pack reviewable.
        await Promise.all(
          (data?.members ?? []).map(async (member) => {
            try {
              member.release = await call('get_marketplace_release', { packageId: member.packageId, version: member.version });
            } catch (error) {
              member.releaseError = errorText(error);
            }
          }),
        );
        state.review.data = data;
      } catch (error) {
        state.review.error = errorText(error);
      }
      state.review.busy = false;
    },
    async confirmReview() {
      const review = state.review;
      if (!review?.data || review.busy) return;
      review.busy = true;
      const args = { id: review.id, version: review.version, reviewedDigest: review.data.digest };
      try {
        review.result = await call(review.kind === 'export' ? 'export_private_pack' : 'install_private_pack', args);
        review.error = null;
      } catch (error) {
        review.error = errorText(error);
      }
      review.busy = false;
    },
    closeReview() {
      state.review = null;
    },
    // `bytes` is the chosen file's content (an ArrayBuffer); refused before any call when
    // it is over 1 MiB or not UTF-8.
    async inspectFile(bytes) {
      state.inspection = { data: null, error: null };
      if (bytes.byteLength > packFileLimit) {
        state.inspection.error = 'Choose a pack file of 1 MiB or less.';
        return;
      }
      let raw;
      try {
        raw = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
      } catch {
        state.inspection.error = 'Choose a pack file saved as UTF-8 text.';
        return;
      }
      try {
        state.inspection.data = await call('inspect_portable_pack', { raw });
      } catch (error) {
        state.inspection.error = errorText(error);
      }
    },
  };
  return session;
}

function renderEditor(editor, tasks) {
  const title = editor.baseVersion
    ? `<h3>Edit pack</h3><p>Editing version ${editor.baseVersion}. Saving creates a new private version.</p>`
    : '<h3>Create a pack</h3>';
  const chosen = editor.items
    .map((item, index) => {
      const task = tasks.find((t) => t.id === item.packageId);
      // A pinned version no longer in the library can be taken out of the pack here.
      const remove = pinAvailable(tasks, item)
        ? ''
        : `<button type="button" class="btn btn-quiet" data-pack-remove-item="${index}" aria-label="Remove task ${index + 1} from the pack">Remove</button>`;
      return `<li>Task ${index + 1} · ${escapeHtml(task?.name ?? 'No longer in your library')} · Version ${escapeHtml(item.packageVersion)}
        ${versionChooser(tasks, item, index)}${remove}
        <button type="button" class="btn btn-quiet" data-pack-move="${index}" data-delta="-1" ${index === 0 ? 'disabled' : ''}>Earlier</button>
        <button type="button" class="btn btn-quiet" data-pack-move="${index}" data-delta="1" ${index === editor.items.length - 1 ? 'disabled' : ''}>Later</button></li>`;
    })
    .join('');
  const choices = tasks
    .map((task) => {
      const on = editor.items.some((item) => item.packageId === task.id);
      return `<label><input type="checkbox" data-pack-task="${escapeHtml(task.id)}" data-version="${task.version}" ${on ? 'checked' : ''}> ${escapeHtml(task.name)} · Version ${task.version}</label>`;
    })
    .join('');
  const label = editor.saving ? 'Saving…' : editor.baseVersion ? `Save version ${editor.baseVersion + 1}` : 'Save pack draft';
  const licenses = Object.entries(licenseLabels)
    .map(([value, text]) => `<option value="${value}" ${editor.licenseType === value ? 'selected' : ''}>${text}</option>`)
    .join('');
  return `<form class="home-section pack-editor" data-pack-editor>${title}
    <label>Name <input class="input" data-pack-field="name" maxlength="90" value="${escapeHtml(editor.name)}"></label>
    <label>Description <textarea class="input" data-pack-field="summary" maxlength="240">${escapeHtml(editor.summary)}</textarea></label>
    <fieldset><legend>Included tasks</legend><p>Choose at least two</p>${choices || '<p>Save tasks to Your library first.</p>'}</fieldset>
    <ol class="pack-order">${chosen}</ol>
    <label>Draft price in ${escapeHtml(editor.currency)} (optional) <input class="input" data-pack-field="price" inputmode="decimal" placeholder="${escapeHtml(priceText(1250, editor.currency))}" value="${escapeHtml(editor.price)}"></label>
    <label>License <select class="input" data-pack-field="licenseType">${licenses}</select></label>
    <p>This pack stays in your private library and is unavailable for purchase.</p>
    ${editor.error ? `<p class="pack-error" role="alert">${escapeHtml(editor.error)}</p>` : ''}
    <div class="pack-actions">${editor.stale ? '<button type="button" class="btn btn-secondary" data-pack-action="discard">Discard edits and reload packs</button>' : ''}
    <button type="button" class="btn btn-secondary" data-pack-action="cancel">Cancel</button>
    <button type="submit" class="btn btn-primary" data-pack-action="save" ${editor.saving || editor.stale ? 'disabled' : ''}>${label}</button></div>
  </form>`;
}

// The members of a reviewed pack, in order: each with its version, purpose, what it asks
// the person to set up, and its own release review behind a disclosure.
function renderMembers(members) {
  return `<ol class="pack-members">${(members ?? [])
    .map((member, index) => {
      const setup = (member.setupRequirements ?? []).map(setupLabel).join(' · ');
      const review = member.release
        ? releaseReviewSections({ summary: member.purpose }, member.release)
        : member.releaseError
          ? `<p class="form-error" role="alert">${escapeHtml(member.releaseError)}</p>`
          : '';
      return `<li><strong>${escapeHtml(member.name)}</strong> · Version ${escapeHtml(member.version)}
        <p>${escapeHtml(member.purpose ?? '')}</p>
        ${setup ? `<p class="section-note" data-pack-member-setup>Setup · ${escapeHtml(setup)}</p>` : ''}
        ${review ? `<details class="pack-member-review" data-pack-member-review="${index + 1}"><summary>Review task ${index + 1}</summary>${review}</details>` : ''}</li>`;
    })
    .join('')}</ol>`;
}

function renderReview(review) {
  const heading = review.kind === 'export' ? 'Review export' : 'Review installation';
  const confirm = review.kind === 'export' ? 'Save pack to Downloads' : 'Install pack as drafts';
  let result = '';
  if (review.result && review.kind === 'export') result = `<p role="status">Saved to Downloads as ${escapeHtml(review.result.fileName)}</p>`;
  if (review.result && review.kind !== 'export')
    result = `<ul role="status">${(review.result.installed ?? [])
      .map((task) =>
        task.workerId
          ? `<li><button type="button" class="link-button" data-open-worker="${escapeHtml(task.workerId)}">${escapeHtml(task.name)}</button></li>`
          : `<li>${escapeHtml(task.name)} · Removed from Tasks</li>`,
      )
      .join('')}</ul>`;
  return `<section class="pack-review" data-pack-review><h3>${heading}</h3>
    ${review.busy && !review.data ? '<p>Checking the saved version…</p>' : ''}
    ${review.data ? renderMembers(review.data.members) : ''}
    ${review.error ? `<p class="pack-error" role="alert">${escapeHtml(review.error)}</p><button type="button" class="btn btn-secondary" data-pack-action="recheck">Check saved version again</button>` : ''}
    ${result}
    <button type="button" class="btn btn-secondary" data-pack-action="close-review">Close</button>
    ${review.data && !review.result ? `<button type="button" class="btn btn-primary" data-pack-action="confirm" ${review.busy ? 'disabled' : ''}>${confirm}</button>` : ''}
  </section>`;
}

function renderInspection(inspection) {
  if (!inspection) return '';
  if (inspection.error) return `<p class="pack-error" role="alert">${escapeHtml(inspection.error)}</p>`;
  if (!inspection.data) return '';
  return `<section class="pack-inspection"><h3>${escapeHtml(inspection.data.name ?? 'Pack file')}</h3>
    ${renderMembers(inspection.data.members)}
    <p>Pack file fingerprint <code>${escapeHtml(inspection.data.digest)}</code></p>
    <p>This unsigned file is open for inspection. Anyone can create a pack and calculate its fingerprints.</p></section>`;
}

function renderCard(pack) {
  return `<article class="starter-card pack-card"><h3 class="starter-title">${escapeHtml(pack.name)}</h3><p class="starter-text">${escapeHtml(pack.summary)}</p>
    <p>${pack.items.length} tasks · Version ${pack.version} · ${escapeHtml(priceLabel(pack))} · ${escapeHtml(licenseLabels[pack.licenseType] ?? pack.licenseType)}</p>
    <button type="button" class="btn btn-secondary" data-pack-open="install" data-id="${escapeHtml(pack.id)}" data-version="${pack.version}">Review installation</button>
    <button type="button" class="btn btn-secondary" data-pack-open="export" data-id="${escapeHtml(pack.id)}" data-version="${pack.version}">Review export</button>
    <button type="button" class="btn btn-secondary" data-pack-open="edit" data-id="${escapeHtml(pack.id)}" data-version="${pack.version}">Edit pack</button>
    <button type="button" class="btn btn-secondary" data-pack-open="remove" data-id="${escapeHtml(pack.id)}" data-version="${pack.version}">Remove</button></article>`;
}

export function renderPacks(state) {
  let body;
  if (state.editor) body = renderEditor(state.editor, state.tasks);
  else if (state.review) body = renderReview(state.review);
  else
    body = `<div class="card-grid">${state.packs.length ? state.packs.map(renderCard).join('') : '<p>No packs yet. A pack groups two or more of your library tasks.</p>'}</div>
      <button type="button" class="btn btn-primary" data-pack-action="create">Create a pack</button>
      <label class="pack-file">Inspect a pack file <input type="file" accept=".json,application/json" data-pack-file></label>
      ${renderInspection(state.inspection)}`;
  return `<div class="library-packs">${state.notice ? `<p role="status">${escapeHtml(state.notice)}</p>` : ''}${body}</div>`;
}

// Draws the section into `host` and handles its events through one delegated listener;
// `recount()` draws the section's count again after each change of its packs.
export function mountPacks(
  host,
  session,
  { confirmRemoval = (name) => window.confirm(`Remove “${name}”? Your library tasks and installed copies stay available.`), recount = () => {} } = {},
) {
  const draw = () => {
    host.innerHTML = renderPacks(session.state);
    recount();
  };
  const run = async (work) => {
    try {
      await work();
    } catch (error) {
      session.state.notice = errorText(error);
    }
    draw();
  };
  host.addEventListener('click', (event) => {
    const target = event.target.closest('button');
    if (!target || !host.contains(target)) return;
    const action = target.dataset.packAction;
    const open = target.dataset.packOpen;
    if (target.dataset.packMove !== undefined) {
      session.move(Number(target.dataset.packMove), Number(target.dataset.delta));
      draw();
    } else if (target.dataset.packRemoveItem !== undefined) {
      session.removeItem(Number(target.dataset.packRemoveItem));
      draw();
      host.querySelector('[data-pack-task], [data-pack-field="name"]')?.focus();
    } else if (action === 'create') {
      session.openEditor();
      draw();
    } else if (action === 'cancel') {
      session.closeEditor();
      draw();
    } else if (action === 'discard') run(() => session.discardAndReload());
    else if (action === 'confirm') run(() => session.confirmReview());
    else if (action === 'recheck') run(() => session.openReview(session.state.review.kind, session.state.review.id, session.state.review.version));
    else if (action === 'close-review') {
      session.closeReview();
      draw();
    } else if (open) {
      const id = target.dataset.id;
      const version = Number(target.dataset.version);
      const pack = session.state.packs.find((p) => p.id === id && p.version === version);
      if (open === 'edit') {
        session.openEditor(pack);
        draw();
      } else if (open === 'remove') {
        if (confirmRemoval(pack?.name ?? id)) run(() => session.remove(id, version));
      } else run(() => session.openReview(open, id, version));
    }
  });
  host.addEventListener('submit', (event) => {
    event.preventDefault();
    run(() => session.save());
  });
  host.addEventListener('input', (event) => {
    const field = event.target.dataset.packField;
    if (!field) return;
    let value = event.target.value;
    session.edit(field, value);
  });
  host.addEventListener('change', async (event) => {
    if (event.target.dataset.packVersion !== undefined) {
      session.pinVersion(Number(event.target.dataset.packVersion), Number(event.target.value));
      draw();
    } else if (event.target.dataset.packTask !== undefined) {
      session.toggleTask(event.target.dataset.packTask, Number(event.target.dataset.version));
      draw();
    } else if (event.target.dataset.packFile !== undefined && event.target.files?.[0]) {
      const bytes = await event.target.files[0].arrayBuffer();
      run(() => session.inspectFile(bytes));
    }
  });
  draw();
  return draw;
}

registerLibrarySection({
  id: 'packs',
  label: 'Packs',
  order: 30,
  async load(call) {
    const session = packSession(call);
    await session.load();
    return session;
  },
  count: (session) => session.state.packs.length,
  listed: (session) => ({ packs: session.state.packs, tasks: session.state.tasks }),
  keep: (shown, fresh) => shown.adoptLists(fresh),
  render(host, session, { recount }) {
    mountPacks(host, session, { recount });
  },
});
