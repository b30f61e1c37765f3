// The browser-controls page's start: the session's browser profile and task come from the
// page's own address, and the controls get the bridge's command function.

import { call } from './bridge.js';
import { startBrowserControls } from './browser-sessions/browser-controls.js';

const query = new URLSearchParams(location.search);
startBrowserControls(call, { profileId: query.get('profile') ?? '', workerId: query.get('worker') || null });
