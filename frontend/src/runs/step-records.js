// The step-run records of a run as its per-source checks read them: a recorded JSON
// object, the run's own records in step order, whether the run was a live one, and
// whether one step took its items from another.

// The object a record holds (as text or already read), or null for anything else.
export function recordedObject(text) {
  if (text !== null && typeof text === 'object') return text;
  try {
    const value = JSON.parse(text ?? '');
    return value !== null && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

export const isWholeCount = (value) => Number.isInteger(value) && value >= 0;

// Live runs and campaign runs act on the websites; tests and previews do not.
export const isLiveRun = (run) => run?.executionMode === 'live' || run?.executionMode === 'campaign';

// The records of `run` among `records`, by position.
export function runStepRecords(run, records) {
  return (records ?? []).filter((record) => record.workerRunId === run.id).sort((a, b) => a.position - b.position);
}

// Whether step record `taker` took its items from `giver`: its one recorded item connection
// comes from that plan step, or it recorded none and does not declare that it accepts items.
export function takesItemsFrom(taker, giver) {
  const contract = recordedObject(taker.contractJsonSnapshot) ?? {};
  const incoming = Array.isArray(contract.incoming) ? contract.incoming.filter((entry) => entry?.inputKey === 'items') : [];
  if (incoming.length === 0) return !(Array.isArray(contract.accepts) && contract.accepts.includes('items'));
  return incoming.length === 1 && typeof giver.planStepId === 'string' && incoming[0].fromStepId === giver.planStepId;
}
