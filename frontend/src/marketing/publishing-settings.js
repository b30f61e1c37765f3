// Settings' "Social publishing": one row per publishing destination with its ready
// connections, its state and, while none is connected, a disabled "Coming soon" button.
// This build carries no publisher, so nothing here connects an account.

import { escapeHtml } from '../format.js';
import { registerSettingsSection } from '../shell.js';

function readyConnections(foundation, connectorId) {
  return (foundation?.connections ?? []).filter(
    (connection) =>
      connection.providerId === connectorId &&
      connection.enabled === true &&
      connection.status === 'ready',
  );
}

function connectorRow(foundation, connector) {
  const ready = readyConnections(foundation, connector.id);
  const connected = (foundation?.connections ?? []).some((connection) => connection.providerId === connector.id);
  const names = ready.map((connection) => connection.accountLabel || connection.displayName).join(', ');
  const note = ready.length ? names : 'Optional · connect only when you want Tovik to post';
  const state = ready.length ? 'Ready' : connector.available ? 'Not connected' : 'Not available in this build';
  const button = connected ? '' : '<button type="button" class="btn btn-secondary" disabled>Coming soon</button>';
  return `<li class="list-row publishing-connector" data-publishing-connector="${escapeHtml(connector.id)}">
  <span><strong>${escapeHtml(connector.label)}</strong> <span class="section-note">${escapeHtml(note)}</span></span>
  <span class="publishing-state" data-publishing-state>${escapeHtml(state)}</span>
  ${button}
</li>`;
}

function readyCount(foundation) {
  return (foundation?.connectors ?? []).reduce((count, connector) => count + readyConnections(foundation, connector.id).length, 0);
}

// Registers the section. `call` (command, args) answers the command's value or rejects.
export function registerPublishingSettings(call) {
  registerSettingsSection('publishing', {
    title: 'Social publishing',
    order: 300,
    load: () => call('get_marketing_delivery_foundation', {}),
    summary: (foundation) => {
      const ready = readyCount(foundation);
      return ready > 0 ? `${ready} ready` : 'Not connected';
    },
    render: (foundation) => `<ul class="list" data-publishing-connectors>${(foundation?.connectors ?? [])
      .map((connector) => connectorRow(foundation, connector))
      .join('')}</ul>
<p class="section-note" data-publishing-footnote>A browser login never grants permission to publish. Each scheduled post authorizes one exact approved version.</p>`,
  });
}
