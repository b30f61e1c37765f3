// The three marketplace workspaces that take the place of the task library page when the
// `marketplace` route is opened with view "creator", "moderation" or "reporting". Each is
// mounted into the page's host element with the command function and a way back.

import { mountCreatorWorkspace } from './creator-view.js';
import { mountModerationWorkspace } from './moderation-view.js';
import { mountReportingWorkspace } from './reporting-view.js';

const workspaces = {
  creator: { label: 'Creator workspace', mount: mountCreatorWorkspace },
  moderation: { label: 'Moderation', mount: mountModerationWorkspace },
  reporting: { label: 'My reports', mount: mountReportingWorkspace },
};

export function isMarketplaceWorkspace(view) {
  return Object.hasOwn(workspaces, view ?? '');
}

// The buttons that open the workspaces, for the library page's header.
export function marketplaceWorkspaceLinks() {
  return Object.entries(workspaces)
    .map(([id, { label }]) => `<button type="button" class="chip" data-marketplace-workspace-open="${id}">${label}</button>`)
    .join('');
}

export function mountMarketplaceWorkspace(host, view, context) {
  return workspaces[view].mount(host, context.call, context);
}
