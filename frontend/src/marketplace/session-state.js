// The state cell that each marketplace workspace session is built on: the whole state is
// published on every change, and a revision counter tells an answer that is still wanted
// from one that arrived after the user moved on.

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
