// The task page's library origin: a task installed from the task library links back to
// its release, whose detail opens with the task as the installed one (so it offers to
// try another version beside it). A task installed from the hosted marketplace (its
// package id begins "hosted:") can also ask the creator's listing for a newer release.

import { escapeHtml } from '../format.js';
import { navigate, onControl, registerTaskPanel } from '../shell.js';

function originPanel(detail) {
  const origin = detail?.libraryOrigin;
  if (!origin || typeof origin.packageId !== 'string') return '';
  const workerId = escapeHtml(detail.worker?.id ?? '');
  const hosted = origin.packageId.startsWith('hosted:') && workerId
    ? `<button type="button" class="btn btn-secondary" data-marketplace-update="${workerId}">Check marketplace for updates</button>`
    : '';
  const latest = origin.latestVersion && origin.latestVersion > origin.packageVersion
    ? ` · Version ${escapeHtml(origin.latestVersion)} is available`
    : '';
  return `<section class="panel library-origin" aria-label="Library origin">
  <p class="section-note">From your task library · Version ${escapeHtml(origin.packageVersion)}${latest}</p>
  <div class="section-actions">
    <button type="button" class="btn btn-secondary" data-library-origin="${escapeHtml(origin.packageId)}" data-version="${escapeHtml(origin.packageVersion)}" data-installed-version="${escapeHtml(origin.packageVersion)}" data-worker="${workerId}">Open library release</button>
    ${hosted}
  </div>
</section>`;
}

registerTaskPanel('task', { id: 'library-origin', order: 120, render: originPanel });

onControl('data-library-origin', (control) => {
  navigate('marketplace', {
    view: 'mine',
    release: {
      packageId: control.dataset.libraryOrigin,
      version: Number(control.dataset.version),
      installedWorkerId: control.dataset.worker,
      installedVersion: Number(control.dataset.installedVersion),
    },
  });
});

onControl('data-marketplace-update', (control) => {
  navigate('marketplace', { view: 'hosted', marketplaceUpdateWorkerId: control.dataset.marketplaceUpdate });
});
