// Every view of the workspace but Home, which the page draws at start. main.js loads this
// module once Home is drawn and the page is idle (or earlier, when the user first moves,
// types or goes to another view, or when the system first sends an event), and calls
// registerWorkspaceViews once.
//
// An area adds its view module here (one import line and, for a view that calls commands,
// one register call below) and registers its routes, controls, task tabs and panels, or
// Settings sections inside it.

import { registerTaskListView } from './tasks/task-list-view.js';
import { registerTaskPage } from './tasks/task-page.js';
import { registerRunHistory } from './runs/run-history.js';
import { registerTaskCreator } from './tasks/task-creator.js';
import './plan/plan-map.js';
import { registerElementPick } from './plan/node-element-pick.js';
import { registerPlanEditor } from './plan/plan-editor.js';
import { registerTaskEditor } from './tasks/task-editor.js';
import { registerAgentDraft } from './tasks/agent-draft.js';
import { registerQuestionView } from './questions/question-view.js';
import { registerSettingsView } from './settings/settings-view.js';
import { registerUpdatesView } from './updates/updates-view.js';
import { registerActivityView } from './updates/activity-view.js';
import { registerMessageDraftCards } from './updates/message-draft-cards.js';
import { registerRentalAlerts } from './listings/rental-alerts.js';
import { registerCareerLibrary } from './jobs/career-library.js';
import { registerMarketingPage } from './marketing/marketing-page.js';
import { registerPublishingSettings } from './marketing/publishing-settings.js';
import { registerBuyerShortlist } from './listings/buyer-shortlist.js';
import { registerJobQueue } from './jobs/job-queue.js';
import { registerEmployerBoardUpgrade } from './jobs/employer-board-upgrade.js';
import { registerWebsiteSessions } from './browser-sessions/website-sessions.js';
import { registerWebsitePermissionsDialog } from './marketplace/website-permissions-dialog.js';
import { registerTaskCallableDialog } from './task-calls/task-callable-dialog.js';
import { registerLibraryAdoptionDialog } from './marketplace/library-adoption.js';
import { registerAiAccounts } from './ai/accounts.js';
import { registerPrivacySettings } from './settings/settings-privacy.js';
import { registerAiInspector } from './ai/ai-inspector.js';
import { registerLibraryView } from './library/library-view.js';
import { registerLibraryOrigin } from './library/library-origin.js';
import './library/packs-view.js';
import './marketplace/import-section.js';
import './marketplace/hosted-view.js';
import { registerMarketplaceAccountSettings } from './marketplace/account-panel.js';
import './library/release-export-action.js';
import './library/release-update-action.js';
import { registerInstalledCallsRefresh } from './task-calls/installed-calls.js';
import { registerLibrarySource } from './library/library-source.js';
import { registerCampaigns } from './campaigns/campaigns.js';

// Each view gets the command function and keeps its own data; the views that act on
// another's data get what they need from it here. Answers the plan editor, which main.js
// exports with the navigation so that page tests can reach the open draft.
export function registerWorkspaceViews(call) {
  registerTaskListView(call);
  registerTaskPage(call, { forgetTask: (id) => planEditor.forget(id), editingTaskId: () => planEditor.editingTaskId() });
  // The plan editor is made below; these are asked only once the person acts.
  registerRunHistory(call, {
    editingTaskId: () => planEditor.editingTaskId(),
    beginPlanEditing: () => planEditor.begin(),
  });
  registerTaskCreator(call);
  // Settings and a step's AI settings share the one session of the page's AI accounts.
  const aiAccounts = registerAiAccounts(call);
  const planEditor = registerPlanEditor(call, { aiAccounts, pickPageElement: registerElementPick(call) });
  const taskEditor = registerTaskEditor(call);
  registerAgentDraft(call, { openTaskEditor: taskEditor.open });
  registerQuestionView(call);
  registerSettingsView(call);
  registerMarketplaceAccountSettings(call);
  registerUpdatesView(call);
  registerActivityView(call);
  registerMessageDraftCards(call);
  registerRentalAlerts(call);
  registerCareerLibrary(call);
  registerMarketingPage(call);
  registerPublishingSettings(call);
  registerBuyerShortlist(call);
  registerJobQueue(call);
  registerEmployerBoardUpgrade(call);
  registerWebsiteSessions(call);
  registerWebsitePermissionsDialog(call, { editingTaskId: () => planEditor.editingTaskId() });
  registerTaskCallableDialog(call);
  registerInstalledCallsRefresh(call);
  registerLibraryAdoptionDialog(call);
  registerPrivacySettings(call);
  registerAiInspector(call);
  registerLibraryView(call);
  registerLibraryOrigin(call);
  registerLibrarySource(call);
  registerCampaigns(call);
  return planEditor;
}
