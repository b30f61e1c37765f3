// The task library (route `marketplace`, "Task library"): one switch button per section
// registered in library-sections.js, in order and with its count, and the chosen section
// drawn into the page. A task page's library origin opens its release here.

import { errorText } from '../bridge.js';
import { escapeHtml } from '../format.js';
import { isMarketplaceWorkspace, mountMarketplaceWorkspace } from '../marketplace/marketplace-workspaces.js';
import { showNotice } from '../notice.js';
import { isCurrent, navigate, registerRoute, viewFrame } from '../shell.js';
import { librarySections } from './library-sections.js';
import { registerLibraryEntrySections, findLibraryEntry } from './library-entries.js';
import { openMarketplaceRelease } from './release-detail.js';

function sectionCount(section, data) {
  const count = data.ok ? section.count(data.value) : null;
  return count === null || count === undefined ? '' : ` <span class="library-count">${escapeHtml(count)}</span>`;
}

function renderLibrary(data, options) {
  const chosen = data.sections.find((entry) => entry.section.id === options.view) ?? data.sections[0];
  const buttons = data.sections
    .map(
      ({ section, data: loaded }) =>
        `<button type="button" class="chip" data-library-section="${escapeHtml(section.id)}" aria-pressed="${section === chosen?.section}">${escapeHtml(section.label)}${sectionCount(section, loaded)}</button>`,
    )
    .join('');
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
  registerRoute('marketplace', {
    async load(options) {
      // A marketplace workspace replaces the library page and loads its own data.
      if (isMarketplaceWorkspace(options?.view)) return { workspace: options.view };
      const sections = librarySections();
      const loaded = await Promise.all(
        sections.map((section) =>
          section.load(call).then(
            (value) => ({ ok: true, value }),
            (failure) => ({ ok: false, error: errorText(failure) }),
          ),
        ),
      );
      const shown = sections
        .map((section, i) => ({ section, data: loaded[i] }))
        .filter(({ section, data }) => !section.visible || (data.ok && section.visible(data.value, options)));
      return { sections: shown };
    },
    render: (data, options) =>
      data.workspace
        ? viewFrame('marketplace', `<div data-marketplace-workspace-host="${escapeHtml(data.workspace)}"></div>`)
        : renderLibrary(data, options),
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
      chosen.section.render(host, chosen.data.value, { call, refresh, options });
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
}
