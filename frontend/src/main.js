// The workspace page: start-up, the one click listener of every view, and the system's
// events. This module loads each view module once and registers each view that calls
// commands, handing it the bridge's command function. Every piece of data comes from the
// system's commands through the bridge; the page keeps no database of its own.

import { registerAgentQuestion } from './agent-question.js';
import { call, errorText, listen } from './bridge.js';
import { fillCatalogue } from './catalogue.js';
import { installDialogs } from './dialogs.js';
import { drawNavigationIcons } from './icons.js';
import { knownTasks } from './known-tasks.js';
import { noticeFromAnswer, registerRecoveryNotice, setRecoveryNotice } from './recovery-notice.js';
import { preferences } from './preferences.js';
import { showNotice } from './notice.js';
import { startPendingUpdates } from './pending-updates.js';
import {
  dispatchControl,
  navigate,
  onControl,
  openTaskId,
  repeatNavigation,
  state,
} from './shell.js';

// The views. An area adds its view module here (one import line and, for a view that
// calls commands, one register call below) and registers its routes, controls, task tabs
// and panels, or Settings sections inside it.
import { registerHomeView } from './home-view.js';
import { registerTaskListView } from './task-list-view.js';
import { registerTaskPage } from './task-page.js';
import { registerRunHistory } from './run-history.js';
import { registerTaskCreator } from './task-creator.js';
import './plan-map.js';
import { registerElementPick } from './node-element-pick.js';
import { registerPlanEditor } from './plan-editor.js';
import { registerTaskEditor } from './task-editor.js';
import { registerAgentDraft } from './agent-draft.js';
import { registerQuestionView } from './question-view.js';
import { registerSettingsView } from './settings-view.js';
import { registerUpdatesView } from './updates/updates-view.js';
import { registerActivityView } from './updates/activity-view.js';
import { registerMessageDraftCards } from './updates/message-draft-cards.js';
import { registerRentalAlerts } from './rental-alerts.js';
import { registerCareerLibrary } from './jobs/career-library.js';
import { registerEmployerBoardChecks } from './jobs/employer-board-checks.js';
import { registerMarketingPage } from './marketing/marketing-page.js';
import { registerPublishingSettings } from './marketing/publishing-settings.js';
import { registerBuyerShortlist } from './buyer-shortlist.js';
import { registerJobQueue } from './job-queue.js';
import { registerEmployerBoardUpgrade } from './employer-board-upgrade.js';
import { registerWebsiteSessions } from './website-sessions.js';
import { registerWebsitePermissionsDialog } from './website-permissions-dialog.js';
import { registerTaskCallableDialog } from './task-callable-dialog.js';
import { registerLibraryAdoptionDialog } from './marketplace/library-adoption.js';
import { registerAiAccounts } from './ai/accounts.js';
import { registerPrivacySettings } from './settings-privacy.js';
import { registerAiInspector } from './ai/ai-inspector.js';
import { registerLibraryView } from './library/library-view.js';
import { registerLibraryOrigin } from './library/library-origin.js';
import './library/packs-view.js';
import './marketplace/import-section.js';
import './marketplace/hosted-view.js';
import { registerMarketplaceAccountSettings } from './marketplace/account-panel.js';
import './library/release-export-action.js';
import { registerLibrarySource } from './library/library-source.js';
import { registerCampaigns } from './campaigns/campaigns.js';

export { isCurrent, navigate, state } from './shell.js';

// Each view gets the command function and keeps its own data; the views that act on
// another's data get what they need from it here.
registerRecoveryNotice(call);
registerHomeView(call);
registerTaskListView(call);
registerTaskPage(call, { forgetTask: (id) => planEditor.forget(id) });
registerRunHistory(call);
registerTaskCreator(call);
// Settings and a step's AI settings share the one session of the page's AI accounts.
const aiAccounts = registerAiAccounts(call);
// The plan editor is exported with the navigation so that page tests can reach the open draft.
export const planEditor = registerPlanEditor(call, { aiAccounts, pickPageElement: registerElementPick(call) });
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
registerEmployerBoardChecks();
registerMarketingPage(call);
registerPublishingSettings(call);
registerBuyerShortlist(call);
registerJobQueue(call);
registerEmployerBoardUpgrade(call);
registerWebsiteSessions(call);
registerWebsitePermissionsDialog(call, { editingTaskId: () => planEditor.editingTaskId() });
registerTaskCallableDialog(call);
registerLibraryAdoptionDialog(call);
registerPrivacySettings(call);
registerAiInspector(call);
registerLibraryView(call);
registerLibraryOrigin(call);
registerLibrarySource(call);
registerCampaigns(call);
startPendingUpdates(call);

onControl('data-route', (control) => navigate(control.dataset.route));
onControl('data-retry', () => repeatNavigation());

// Choosing an item of an options menu closes the menu and gives focus back to its
// button, so a dialog that the item opens returns focus there.
function closeMenuOf(target) {
  const item = target.closest('[role="menuitem"]');
  const menu = item?.closest('details[open]');
  if (!menu) return;
  menu.open = false;
  menu.querySelector('summary')?.focus();
}

function onClick(event) {
  if (!(event.target instanceof Element)) return;
  if (event.target.closest('#global-create')) {
    navigate('create');
    return;
  }
  closeMenuOf(event.target);
  dispatchControl(event);
}

// Escape closes the options menu that holds the focus and gives focus back to its button.
// (Inside an open dialog, Escape belongs to the dialog and never reaches here.)
function closeMenuOnEscape(event) {
  const menu = event.target instanceof Element ? event.target.closest('details.options-menu[open]') : null;
  if (!menu) return false;
  event.preventDefault();
  menu.open = false;
  menu.querySelector('summary')?.focus();
  return true;
}

// Cards that open a task are not buttons: Enter and Space open them as a click would.
function onKeyDown(event) {
  if (event.key === 'Escape' && closeMenuOnEscape(event)) return;
  if (event.key !== 'Enter' && event.key !== ' ') return;
  const card = event.target instanceof Element ? event.target : null;
  if (!card || !card.matches('[data-open-worker]') || card.matches('button, a')) return;
  event.preventDefault();
  dispatchControl(event);
}

// A press on a drag region (the brand and the top bar, outside their controls) moves
// the window as a press on its title bar would. A refused drag changes nothing.
function onPointerDown(event) {
  if (event.button !== 0 || !(event.target instanceof Element)) return;
  const region = event.target.closest('[data-drag-region]');
  if (!region || event.target.closest('button, a, input, select, textarea')) return;
  call('start_root_dragging').catch(() => {});
}

function editorOpen() {
  return planEditor.editingTaskId() !== null || state.route === 'create';
}

function subscribeToEvents() {
  listen('tovik-refresh', (payload) => {
    const workerId = payload?.workerId;
    if (typeof workerId === 'string' && workerId !== '' && workerId !== openTaskId()) {
      if (editorOpen()) {
        showNotice('Your task editor is still open. Find the browser task in Tasks.', 'neutral');
        return;
      }
      navigate('worker', { id: workerId, tab: 'task' });
    } else {
      repeatNavigation();
    }
  });
  listen('tovik-open-run', (payload) => {
    if (typeof payload?.workerId !== 'string') return;
    navigate('worker', { id: payload.workerId, tab: 'runs', runId: payload.runId ?? null });
  });
  window.addEventListener('tovik-refresh', () => repeatNavigation());
}

function showStartupError(text) {
  const card = document.querySelector('#boot-fallback .boot-card');
  card.setAttribute('role', 'alert');
  card.querySelector('.brand-mark').textContent = '!';
  card.querySelector('.eyebrow').textContent = 'Startup error';
  card.querySelector('.boot-title').textContent = 'Tovik could not open';
  card.querySelector('.boot-text').textContent = text;
}

function showAcceptanceBanner() {
  if (document.querySelector('[data-acceptance-banner]')) return;
  const banner = document.createElement('p');
  banner.className = 'acceptance-banner';
  banner.setAttribute('role', 'status');
  banner.dataset.acceptanceBanner = '';
  banner.textContent = 'DISPOSABLE ACCEPTANCE WORKSPACE · Separate tasks, browser profiles and credentials';
  document.body.append(banner);
}

async function boot() {
  let answers;
  try {
    answers = await Promise.all([
      call('bootstrap_tovik'),
      call('list_browser_profiles'),
      call('get_tovik_setting', { key: 'introduction_completed' }),
      call('get_tovik_setting', { key: 'developer_ai_inspector_enabled' }),
      call('list_task_capabilities'),
      call('list_action_contracts'),
      call('list_plan_step_types'),
      call('list_node_catalog'),
    ]);
  } catch (failure) {
    const text = errorText(failure);
    showStartupError(text);
    call('debug_log', { message: `tovik boot failed: ${text}` }).catch(() => {});
    return;
  }
  const [overview, profiles, introduction, developer, capabilities, contracts, stepTypes, catalog] = answers;
  knownTasks.overview = overview;
  knownTasks.workers = Array.isArray(overview?.workers) ? overview.workers : [];
  fillCatalogue({ profiles, capabilities, actionContracts: contracts, nodeCatalog: catalog });
  preferences.developerMode = developer === true;
  if (overview?.acceptanceWorkspace) showAcceptanceBanner();

  try {
    setRecoveryNotice(noticeFromAnswer(await call('get_recovery_notice')));
  } catch {
    setRecoveryNotice(null);
  }

  document.getElementById('app-shell').hidden = false;
  document.getElementById('boot-fallback').hidden = true;
  await navigate('home', {}, overview);
  subscribeToEvents();
  call('debug_log', { message: 'tovik boot complete' }).catch(() => {});
}

drawNavigationIcons(document);
// The agent question elements fail with an error that carries the system's sentence.
registerAgentQuestion((command, args) =>
  call(command, args).catch((failure) => {
    throw new Error(errorText(failure));
  }),
);
installDialogs({ revision: () => state.navigationRevision });
document.addEventListener('click', onClick);
document.addEventListener('keydown', onKeyDown);
document.addEventListener('mousedown', onPointerDown);
boot();
