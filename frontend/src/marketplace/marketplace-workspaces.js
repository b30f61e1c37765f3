// The three marketplace workspaces that take the place of the task library page when the
// `marketplace` route is opened with view "creator", "moderation" or "reporting". Each is
// mounted into the page's host element with the command function and a way back. They are
// opened from the hosted marketplace's header, which shows only with a configured
// connection, and from a library entry or release.

import { mountCreatorWorkspace } from './creator-view.js';
import { mountModerationWorkspace } from './moderation-view.js';
import { mountReportingWorkspace } from './reporting-view.js';

const workspaces = {
  creator: mountCreatorWorkspace,
  moderation: mountModerationWorkspace,
  reporting: mountReportingWorkspace,
};

export function isMarketplaceWorkspace(view) {
  return Object.hasOwn(workspaces, view ?? '');
}

export function mountMarketplaceWorkspace(host, view, context) {
  return workspaces[view](host, context.call, context);
}
