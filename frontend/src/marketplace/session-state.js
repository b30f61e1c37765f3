// The state cell that each marketplace workspace session is built on (the whole state is
// published on every change, and a revision counter tells an answer that is still wanted
// from one that arrived after the user moved on), and the rule after a lost send.

export function sessionState(initial, onChange) {
  let state = initial;
  let revision = 0;
  const publish = (patch) => {
    state = { ...state, ...patch };
    onChange(state);
  };
  return {
    get state() {
      return state;
    },
    publish,
    // Starts an operation: answers its revision, which `current` compares later.
    begin(busy) {
      revision += 1;
      publish({ busy, error: '' });
      return revision;
    },
    current: (mine) => mine === revision,
    // Forgets every answer still under way.
    drop() {
      revision += 1;
    },
  };
}

// After a send whose answer was lost: whether editing may resume, because the workspace
// read again (through `workspaceCommand`) belongs to `accountId`, lists every saved request
// on its one page, and none of them is `isSameRequest`. Otherwise, or when the workspace
// cannot be read, only the identical request may be retried.
export async function lostSendIsEditable(call, workspaceCommand, isReadable, accountId, isSameRequest) {
  try {
    const workspace = await call(workspaceCommand, {});
    return (
      isReadable(workspace) &&
      workspace.account.accountId === accountId &&
      !workspace.requestCursor &&
      !workspace.requests.some((record) => isSameRequest(record.input ?? {}))
    );
  } catch {
    return false;
  }
}
