// The marketplace account session: the status record the native side answers (it keeps
// the tokens, the sign-in and its refresh) and the one operation in progress. Every
// operation counts a revision, so the answer of one that a later operation superseded
// (a sign-in cancelled or signed out meanwhile) is dropped.

import { errorText } from '../bridge.js';

const operations = {
  load: { command: 'marketplace_account_status', busy: 'loading' },
  signIn: { command: 'marketplace_sign_in', busy: 'signing_in' },
  cancel: { command: 'marketplace_cancel_sign_in', busy: 'cancelling' },
  signOut: { command: 'marketplace_sign_out', busy: 'signing_out' },
  refresh: { command: 'marketplace_refresh_account', busy: 'refreshing' },
};

function refused(name, state) {
  const { busy } = state;
  const phase = state.status.phase;
  if (name === 'signIn') return busy !== null || phase === 'signing_in';
  if (name === 'cancel') return (busy !== null && busy !== 'signing_in') || (busy !== 'signing_in' && phase !== 'signing_in');
  if (name === 'signOut') return busy !== null && busy !== 'signing_in';
  return busy !== null;
}

export function marketplaceAccountSession(call, onChange) {
  let state = {
    status: { configured: false, phase: 'loading', account: null, message: null },
    busy: null,
    error: null,
  };
  let revision = 0;
  const publish = (next) => {
    state = { ...state, ...next };
    onChange(state);
  };

  function run(name) {
    if (refused(name, state)) return Promise.resolve(false);
    const mine = ++revision;
    const { command, busy } = operations[name];
    publish({ busy, error: null });
    return call(command, {}).then(
      (status) => {
        if (mine !== revision) return false;
        publish({ status, busy: null });
        return true;
      },
      (failure) => {
        if (mine !== revision) return false;
        const status = state.status.phase === 'loading' ? { ...state.status, phase: 'error' } : state.status;
        publish({ status, busy: null, error: errorText(failure) });
        return false;
      },
    );
  }

  return {
    get state() {
      return state;
    },
    load: () => run('load'),
    signIn: () => run('signIn'),
    cancel: () => run('cancel'),
    signOut: () => run('signOut'),
    refresh: () => run('refresh'),
  };
}
