// The task library (route `marketplace`, "Task library"): one switch button per section
// registered in library-sections.js, in order and with its count, and the chosen section
// drawn into the page. A task page's library origin opens its release here.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { isMarketplaceWorkspace, mountMarketplaceWorkspace } from '../marketplace/marketplace-workspaces.js';
import { showNotice } from '../notice.js';
import { registerStoredRedraw } from '../runs/list-refresh.js';
import { isCurrent, navigate, redraw, registerRoute, state, viewFrame } from '../shell.js';
import { librarySections } from './library-sections.js';
import { registerLibraryEntrySections, findLibraryEntry } from './library-entries.js';
import { openMarketplaceRelease } from './release-detail.js';

function sectionCount(section, data) {
  const count = data.ok ? section.count(data.value) : null;
  return count === null || count === undefined ? '' : ` <span class="library-count">${escapeHtml(count)}</span>`;
}

// The section the page shows: the one the route names, else the first.
function chosenSection(data, view) {
  return data.sections.find((entry) => entry.section.id === view) ?? data.sections[0];
}

function switchButtons(data, chosen) {
  return data.sections
    .map(
      ({ section, data: loaded }) =>
        `<button type="button" class="chip" data-library-section="${escapeHtml(section.id)}" aria-pressed="${section === chosen?.section}">${escapeHtml(section.label)}${sectionCount(section, loaded)}</button>`,
    )
    .join('');
}

// What a section shows of its data, for telling whether a fresh read changed it.
function listedBy({ section, data }) {
  if (!data.ok) return { id: section.id, error: data.error };
  return { id: section.id, listed: section.listed ? section.listed(data.value) : data.value };
}

function renderLibrary(data, options) {
  const chosen = chosenSection(data, options.view);
  const buttons = switchButtons(data, chosen);
  return viewFrame(
    'marketplace',
    `<header class="page-head">
  <div>
    <h1 class="page-title">Task library</h1>
    <p class="page-lede">Ready-made tasks and the versions you saved. Installing one adds a separate draft to your tasks.</p>
  </div>
</header>
<div class="filter-bar library-switch" role="group" aria-label="Library views">${buttons}</div>
<div class="library-host" data-library-host="${escapeHtml(chosen?.section.id ?? '')}"></div>`,
  );
}

export function registerLibraryView(call) {
  registerLibraryEntrySections();
  // What the page drew, as read.
  let shown = null;

  async function readSections(options) {
    const sections = librarySections();
    const loaded = await Promise.all(
      sections.map((section) =>
        section.load(call).then(
          (value) => ({ ok: true, value }),
          (failure) => ({ ok: false, error: errorText(failure) }),
        ),
      ),
    );
    const visible = sections
      .map((section, i) => ({ section, data: loaded[i] }))
      .filter(({ section, data }) => !section.visible || (data.ok && section.visible(data.value, options)));
    return { sections: visible };
  }

  registerRoute('marketplace', {
    async load(options) {
      // A marketplace workspace replaces the library page and loads its own data.
      if (isMarketplaceWorkspace(options?.view)) return { workspace: options.view };
      return readSections(options);
    },
    render: (data, options) => {
      shown = data;
      return data.workspace
        ? viewFrame('marketplace', `<div data-marketplace-workspace-host="${escapeHtml(data.workspace)}"></div>`)
        : renderLibrary(data, options);
    },
    afterRender(data, options, { revision }) {
      const page = document.querySelector('[data-view="marketplace"]');
      if (data.workspace) {
        const workspaceHost = page?.querySelector('[data-marketplace-workspace-host]');
        if (workspaceHost)
          mountMarketplaceWorkspace(workspaceHost, data.workspace, { call, options, leave: () => navigate('marketplace') });
        return;
      }
      const host = page?.querySelector('[data-library-host]');
      if (!host) return;
      page.addEventListener('click', (event) => {
        const target = event.target instanceof Element ? event.target : null;
        const button = target?.closest('[data-library-section]');
        if (button) navigate('marketplace', { view: button.dataset.librarySection });
      });
      const chosen = data.sections.find((entry) => entry.section.id === host.dataset.libraryHost);
      if (!chosen) return;
      const refresh = () => navigate('marketplace', { view: chosen.section.id });
      if (!chosen.data.ok) {
        host.innerHTML = `<p class="form-error" role="alert">${escapeHtml(chosen.data.error)}</p>`;
        return;
      }
      // A section that changes its own list in place (a pack saved or removed) has the
      // switch's counts drawn again from it, without leaving the section.
      const recount = () => {
        const current = shown?.sections ? shown : data;
        const switcher = page.querySelector('.library-switch');
        const drawn = current.sections.find((entry) => entry.section.id === host.dataset.libraryHost) ?? chosen;
        if (switcher) switcher.innerHTML = switchButtons(current, drawn);
      };
      chosen.section.render(host, chosen.data.value, { call, refresh, recount, options });
      const wanted = options.release;
      if (!wanted || !isCurrent(revision)) return;
      const entry = findLibraryEntry(chosen.data.value, wanted.packageId, wanted.version);
      if (!entry) {
        showNotice('That release is no longer available. Your installed task is unchanged.', 'neutral');
        return;
      }
      openMarketplaceRelease(host, {
        call,
        entry,
        entries: chosen.data.value,
        installed: wanted.installedWorkerId
          ? { workerId: wanted.installedWorkerId, version: wanted.installedVersion }
          : null,
        onClose: refresh,
      });
    },
  });

  // A change another process made (a task saved to the library, a pack draft) is listed
  // without a navigation. When only another section changed, only the switch's counts are
  // drawn again, so what the chosen section has open stays; a release open in the chosen
  // section stays too, and going back from it reads the page again.
  registerStoredRedraw('marketplace', {
    shown: () => (shown?.sections ? shown : null),
    read: () => readSections(state.routeOptions),
    listed: (data) => data.sections.map(listedBy),
    draw: (fresh) => {
      const page = document.querySelector('[data-view="marketplace"]');
      const host = page?.querySelector('[data-library-host]');
      if (!host) return;
      const before = shown.sections.find((entry) => entry.section.id === host.dataset.libraryHost);
      const at = fresh.sections.findIndex((entry) => entry.section.id === before?.section.id);
      if (before && at >= 0 && JSON.stringify(listedBy(fresh.sections[at])) === JSON.stringify(listedBy(before))) {
        fresh.sections[at] = before;
        shown = fresh;
        page.querySelector('.library-switch').innerHTML = switchButtons(fresh, before);
        return;
      }
      if (host.querySelector('[data-release-detail]')) return;
      // A section keeps what the person has open in it (an editor, a review) with the fresh lists.
      const kept = at >= 0 && fresh.sections[at];
      if (kept?.section.keep && kept.data.ok && before?.data.ok) {
        fresh.sections[at] = { ...kept, data: { ok: true, value: kept.section.keep(before.data.value, kept.data.value) } };
      }
      redraw(fresh);
    },
  });
}
