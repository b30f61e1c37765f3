// The summary of a save step's receipt: what reached the step, what was new, already saved
// or repeated. A record that does not add up gives no summary.

function count(value) {
  return Number.isSafeInteger(value) && value >= 0;
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function monitorSummary(receipt, saved) {
  const monitor = receipt.monitor;
  const { newLinks, changedTitles, unchangedTitles } = monitor;
  if (![newLinks, changedTitles, unchangedTitles].every(count)) return null;
  if (newLinks + changedTitles + unchangedTitles + receipt.repeatedInInput !== receipt.inputCount) return null;
  const expectedAlready = monitor.mode === 'changes' ? unchangedTitles : 0;
  if (receipt.alreadySaved !== expectedAlready) return null;
  let headline;
  if (saved > 0) {
    headline = receipt.dryRun
      ? `${plural(saved, 'link observation', 'link observations')} would be saved`
      : `${plural(saved, 'link observation', 'link observations')} saved`;
  } else {
    headline = receipt.inputCount > 0 ? 'No link titles changed' : 'No matching links';
  }
  const repeated = receipt.repeatedInInput > 0 ? ` · ${receipt.repeatedInInput} repeated in this input.` : '.';
  return { headline, detail: `${newLinks} new · ${changedTitles} changed · ${unchangedTitles} unchanged${repeated}`, dryRun: receipt.dryRun };
}

// { headline, detail, dryRun } for a save receipt, else null.
export function saveReceiptSummary(receipt) {
  if (!receipt || typeof receipt !== 'object' || receipt.receiptVersion !== 1 || typeof receipt.dryRun !== 'boolean') return null;
  const saved = receipt.dryRun ? receipt.wouldSave : receipt.saved;
  const { inputCount, alreadySaved, repeatedInInput } = receipt;
  if (![saved, inputCount, alreadySaved, repeatedInInput].every(count)) return null;
  if (saved + alreadySaved + repeatedInInput !== inputCount) return null;
  const monitor = receipt.monitor;
  if (monitor && (monitor.mode === 'changes' || monitor.mode === 'all_matches')) return monitorSummary(receipt, saved);
  let headline;
  if (saved > 0) {
    headline = receipt.dryRun ? `${plural(saved, 'item', 'items')} would be saved` : `${plural(saved, 'new item', 'new items')} saved`;
  } else {
    headline = inputCount > 0 ? 'No new items' : 'No items reached this save step';
  }
  const detail =
    inputCount === 0
      ? 'The preceding steps supplied an empty list. Review their records to see what was collected and filtered.'
      : `${inputCount} received · ${alreadySaved} already saved · ${repeatedInInput} repeated in this input.`;
  return { headline, detail, dryRun: receipt.dryRun };
}

// The findings that save step record `record` saved: only a committed save of a completed
// step identifies them, so a trial, a save of nothing or a receipt whose ids do not match
// its count identifies none. `results` are the task's findings; those of the record's own
// run with the receipt's ids are answered, in the receipt's order.
export function stepSavedFindings(record, results) {
  if (record?.stepType !== 'save_result' || record.status !== 'completed') return [];
  let receipt;
  try {
    receipt = JSON.parse(record.outputJson ?? '');
  } catch {
    return [];
  }
  const summary = saveReceiptSummary(receipt);
  if (!summary || summary.dryRun || !(receipt.saved > 0) || !Array.isArray(receipt.resultIds)) return [];
  const ids = receipt.resultIds.filter((id) => typeof id === 'string' && id !== '');
  if (new Set(ids).size !== ids.length || ids.length !== receipt.resultIds.length || ids.length !== receipt.saved) return [];
  const own = new Map((results ?? []).filter((result) => result.workerRunId === record.workerRunId).map((result) => [result.id, result]));
  return ids.map((id) => own.get(id)).filter(Boolean);
}
