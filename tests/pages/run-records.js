// Step-run records of browser checks as the engine writes them (the collectors' outputs,
// the screens' summaries and the save receipts), for tests of what a run's views read
// back from them; and the store statements that put such a run beside a saved task.

import { execFileSync } from 'node:child_process';
import path from 'node:path';

const quote = (value) => (value === null || value === undefined ? 'NULL' : `'${String(value).replaceAll("'", "''")}'`);
const json = (value) => (value === null || value === undefined ? null : JSON.stringify(value));

// A step record of run `runId` at `position`; `settings`, `output` and `contract` are
// written as the JSON texts the store keeps.
export function stepRecord(runId, position, stepType, { status = 'completed', settings = {}, output = null, contract = null, error = null, label = stepType, planStepId = null } = {}) {
  return {
    id: `${runId}-step-${position}`,
    workerRunId: runId,
    workerStepId: `${runId}-action-${position}`,
    planStepId,
    position,
    label,
    stepType,
    status,
    startedAt: 1_800_000_000_000 + position * 1000,
    completedAt: status === 'completed' ? 1_800_000_000_500 + position * 1000 : null,
    outputJson: json(output),
    errorMessage: error,
    configJsonSnapshot: json(settings),
    contractJsonSnapshot: json(contract),
  };
}

// A save step's receipt; `saved` is `wouldSave` for a trial.
export function saveReceipt({ inputCount, saved, alreadySaved = 0, repeatedInInput = 0, dryRun = false, resultIds = [], ...more }) {
  return { receiptVersion: 1, inputCount, alreadySaved, repeatedInInput, dryRun, resultIds, [dryRun ? 'wouldSave' : 'saved']: saved, ...more };
}

export const mitIndex = 'https://news.mit.edu/topic/artificial-intelligence2';
export const hackerNewsIndex = 'https://news.ycombinator.com/';

// The save settings of one source of the combined news edition.
export function newsSaveSettings(sourceLabel, titleTerms = ['AI']) {
  return {
    title: 'AI news',
    resultKind: 'news_story',
    sourceLabel,
    criteria: { basis: sourceLabel === 'MIT News' ? 'article_excerpts' : 'headline_only', edition: 'combined', titleTerms },
  };
}

// A Reddit post search's collection: the settings and what the collector recorded.
export function redditSearch(searchUrl, posts, { seen = posts.length, checked = seen, repeats = 0, maxItems = 50 } = {}) {
  return {
    settings: {
      redditSearchUrl: searchUrl,
      maxItems,
      readySelector: 'main, [role="main"], .searchpane',
      emptyStateSelector: "[data-testid='search-no-results'], .search-result-group .search-noresults",
      recordSourcePage: true,
    },
    output: {
      items: posts.map(({ title, url }) => ({ title, url, sourcePageUrl: searchUrl })),
      sourcePageUrl: searchUrl,
      redditCoverage: { searchUrl, titlesSeen: seen, titlesChecked: checked, postCount: posts.length, duplicateTitles: repeats },
    },
  };
}

// A vacancy board's listing card as the collector reads it.
export function rentalCard(board, id, { address, rentUsd, bedrooms = 1, availability = 'Now' }) {
  const origin = new URL(board).origin;
  const place = /,\s*([^,]+?)\s*,\s*[A-Za-z]{2}\s+(\d{5})$/.exec(address);
  return {
    title: address,
    url: `${origin}/listings/detail/${id}`,
    address,
    city: place?.[1] ?? null,
    zip: place?.[2] ?? null,
    rentUsd,
    bedrooms,
    listedAvailable: true,
    availability,
    rentText: rentUsd === null ? '' : `$${rentUsd.toLocaleString('en-US')}`,
    bedText: `${bedrooms} bd / 1 ba`,
    boardUrl: board,
    sourcePageUrl: `${origin}/listings`,
  };
}

// A rental starter's steps for one vacancy board from `position` on, as a run records
// them: the board opened and read, its screen, the sort and the save after it.
export function rentalBoardRecords(runId, position, board, cards, kept, { label = 'Rental', save = null } = {}) {
  const origin = new URL(board).origin;
  return [
    stepRecord(runId, position, 'open_page', { label: `Open rentals from ${label}`, settings: { url: board }, output: { url: `${origin}/listings` } }),
    stepRecord(runId, position + 1, 'extract_links', {
      label: `Read listings from ${label}`,
      settings: { appfolioBoard: board, maxItems: 200, readySelector: '#result_container' },
      output: { items: cards, sourcePageUrl: `${origin}/listings`, rentalCoverage: { cardsSeen: cards.length, cardsChecked: cards.length } },
    }),
    ...rentalScreenRecords(runId, position + 2, cards, kept, { label: `Save matches from ${label}`, resultKind: 'rental_listing', save }),
  ];
}

// The screen, sort and save of a rental starter from `position` on.
export function rentalScreenRecords(runId, position, items, kept, { label, resultKind, save = null }) {
  return [
    stepRecord(runId, position, 'filter_items', {
      label: 'Keep available homes within your criteria',
      output: { items: kept, summary: { inputCount: items.length, keptCount: kept.length, removedCount: items.length - kept.length } },
    }),
    stepRecord(runId, position + 1, 'sort_items', { label: 'Show the lowest rents first', output: { items: kept } }),
    stepRecord(runId, position + 2, 'save_result', {
      label,
      settings: { title: 'Rental listing', resultKind, sourceLabel: label },
      output: save ?? saveReceipt({ inputCount: kept.length, saved: kept.length }),
    }),
  ];
}

// An employer's Lever board read, the limit and the save of its matches.
export function leverBoardRecords(runId, position, board, role, openings, { saved = openings.length } = {}) {
  const limitStep = `${runId}-limit`;
  return [
    stepRecord(runId, position, 'extract_links', {
      settings: { expectedPageUrl: board, leverJobRole: role, maxItems: 200 },
      output: {
        items: openings.map((opening) => ({ ...opening, content: opening.title, sourcePageUrl: board, leverCard: { location: 'Remote', workplace: '', commitment: 'Full-time', requestedRole: role } })),
        sourcePageUrl: board,
        jobCoverage: { cardsChecked: openings.length + 2, matchingOpenings: openings.length },
      },
    }),
    stepRecord(runId, position + 1, 'limit_items', {
      planStepId: limitStep,
      settings: { maximum: 20 },
      output: {
        items: openings.map((opening) => ({ ...opening, sourcePageUrl: board })),
        summary: { inputCount: openings.length, keptCount: openings.length, maximum: 20 },
      },
    }),
    stepRecord(runId, position + 2, 'save_result', {
      settings: { title: 'Job match', resultKind: 'job_match', criteria: { role } },
      contract: { accepts: ['items'], incoming: [{ fromStepId: limitStep, inputKey: 'items', outputKey: 'items' }] },
      output: saveReceipt({ inputCount: openings.length, saved, alreadySaved: openings.length - saved }),
    }),
  ];
}

// A saved finding of run `runId` as the store answers it.
export function resultRecord(runId, id, { title, url, resultKind, item = {}, sourceLabel = null, content = '' }) {
  return {
    id,
    workerId: 'task',
    workerRunId: runId,
    workerName: 'Task',
    sourceUrl: url,
    title,
    content,
    metadataJson: JSON.stringify({ resultKind, sourceLabel, executionMode: 'live', item: { title, url, ...item } }),
    isNew: true,
    isSaved: false,
    isDismissed: false,
    createdAt: 1_800_000_100_000,
  };
}

// Writes run `run` of task `workerId` with its step records and findings into the store of
// `dataDir`, as the engine leaves a finished run; each record's action is the task's
// action at the same position.
export function insertRun(dataDir, workerId, actionIds, run, records, results = []) {
  const statements = [
    `INSERT INTO worker_runs (id, worker_id, status, started_at, completed_at, trigger_type, execution_mode, error_summary, created_at)
       VALUES (${quote(run.id)}, ${quote(workerId)}, ${quote(run.status)}, 1800000000000, ${run.status === 'running' ? 'NULL' : 1800000060000},
       'manual', ${quote(run.executionMode ?? 'live')}, ${quote(run.errorSummary)}, 1800000000000);`,
    ...records.map((record) => `INSERT INTO worker_step_runs (id, worker_run_id, worker_step_id, position, status, started_at,
       completed_at, output_json, error_message, step_type_snapshot, label_snapshot, config_json_snapshot, contract_json_snapshot,
       plan_step_id, attempt_count)
       VALUES (${quote(record.id)}, ${quote(run.id)}, ${quote(actionIds[record.position])}, ${record.position}, ${quote(record.status)},
       ${record.startedAt}, ${record.completedAt ?? 'NULL'}, ${quote(record.outputJson)}, ${quote(record.errorMessage)},
       ${quote(record.stepType)}, ${quote(record.label)}, ${quote(record.configJsonSnapshot)}, ${quote(record.contractJsonSnapshot)},
       ${quote(record.planStepId)}, 1);`),
    ...results.map((result) => `INSERT INTO worker_results (id, worker_id, worker_run_id, source_url, title, content, metadata_json,
       fingerprint, created_at) VALUES (${quote(result.id)}, ${quote(workerId)}, ${quote(run.id)}, ${quote(result.sourceUrl)},
       ${quote(result.title)}, ${quote(result.content)}, ${quote(result.metadataJson)}, ${quote(result.id)}, ${result.createdAt});`),
  ];
  execFileSync('sqlite3', ['-cmd', '.timeout 10000', path.join(dataDir, 'tovik.sqlite')], { input: statements.join('\n') });
}
