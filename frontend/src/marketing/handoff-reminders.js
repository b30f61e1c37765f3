// Handoff reminders as the Updates feed and the handoff dialog show them: the stage of a
// reminder by its status, the dialog's view of one reminder, and the edit its controls
// send with `change_marketing_handoff`. Pure functions: the page supplies the formatters.

const stages = {
  scheduled: { label: 'Scheduled reminder', state: 'scheduled', summary: 'Your approved handoff is scheduled.' },
  ready: { label: 'Ready to share', state: 'needs', summary: 'Download the approved bundle or copy the text to share.' },
  needs_review: {
    label: 'Review reminder',
    state: 'needs',
    summary: 'Review the current approvals before replacing this reminder.',
  },
  completed: { label: 'Handoff finished', state: 'done', summary: 'You marked this handoff finished.' },
  cancelled: { label: 'Reminder cancelled', state: 'archived', summary: 'You cancelled this reminder.' },
  replaced: { label: 'Reminder replaced', state: 'archived', summary: 'A newer reminder takes its place.' },
};
const unavailable = { label: 'Reminder unavailable', state: 'archived', summary: 'Open the task for more information.' };

const laterByMs = 300_000;

export function handoffStage(status) {
  return stages[status] ?? unavailable;
}

function mediaLine(item, deliverable, escapeHtml) {
  const name = item?.title || item?.mediaType || 'Approved media';
  const view = deliverable
    ? ` <button type="button" class="link-button" data-handoff-action="view-asset" data-artifact-id="${escapeHtml(
        item?.artifactId ?? '',
      )}" data-version-id="${escapeHtml(item?.approvedVersionId ?? '')}">View asset</button>`
    : '';
  return `<li>${escapeHtml(name)}${view}</li>`;
}

function timeField(detail, localDateTimeValue, now) {
  const at = Number(detail.scheduledFor) > now ? Number(detail.scheduledFor) : now + laterByMs;
  return `<label class="field"><span>Reminder time</span><input type="datetime-local" class="input" data-handoff-time value="${localDateTimeValue(
    at,
  )}"></label>`;
}

// `title`, `body` (HTML), `deliver` (copy and export are offered) and `finish` (so is
// marking the handoff finished).
export function handoffView(detail, { escapeHtml, formatDate, localDateTimeValue }, now = Date.now()) {
  const status = detail?.status;
  const stage = handoffStage(status);
  const review = status === 'needs_review';
  const active = status === 'scheduled' || status === 'ready';
  const deliver = (status === 'ready' || status === 'completed') && typeof detail?.content === 'string';
  const bundle = review ? detail?.replacement : detail;
  const parts = [
    `<p class="section-note" data-handoff-summary>${escapeHtml(stage.summary)} ${escapeHtml(
      formatDate(detail?.scheduledFor),
    )}</p>`,
  ];
  if (typeof bundle?.content === 'string') {
    if (review) parts.push('<h3 class="eyebrow" data-handoff-replacement>Replacement copy and media</h3>');
    parts.push(`<p class="handoff-copy" data-handoff-copy>${escapeHtml(bundle.content).replace(/\n/g, '<br>')}</p>`);
    const media = Array.isArray(bundle.media) ? bundle.media : [];
    if (media.length) parts.push(`<ul class="handoff-media">${media.map((item) => mediaLine(item, deliver, escapeHtml)).join('')}</ul>`);
  } else if (review || status === 'completed') {
    parts.push(`<p class="form-error" data-handoff-reason>${escapeHtml(detail?.reason || 'The original approvals have changed.')}</p>`);
    parts.push('<button type="button" class="btn btn-secondary" data-handoff-action="open-task">Open task to review</button>');
  }
  if (active) {
    parts.push(`<details class="handoff-disclosure" data-handoff-disclosure="move"><summary>Change reminder time</summary>${timeField(
      detail,
      localDateTimeValue,
      now,
    )}<button type="button" class="btn btn-secondary" data-handoff-action="move">Save new time</button></details>`);
  } else if (review && detail?.replacement) {
    parts.push(
      `${timeField(detail, localDateTimeValue, now)}<button type="button" class="btn btn-primary" data-handoff-action="replace">Schedule replacement</button>`,
    );
  }
  if (active || review) {
    parts.push(
      '<details class="handoff-disclosure" data-handoff-disclosure="cancel"><summary>Cancel reminder</summary><p class="section-note">The draft and its approvals stay available in the task.</p><button type="button" class="btn btn-danger" data-handoff-action="cancel">Confirm cancellation</button></details>',
    );
  }
  if (status === 'replaced' && detail?.replacementId) {
    parts.push('<button type="button" class="btn btn-secondary" data-handoff-action="open-replacement">Open replacement reminder</button>');
  }
  return { title: stage.label, body: parts.join('\n'), deliver, finish: deliver && status === 'ready' };
}

// The edit to send, or { error } with the sentence to show.
export function reminderEdit(detail, action, date) {
  if (action === 'cancel') return { action };
  const scheduledFor = date instanceof Date ? date.getTime() : new Date(date).getTime();
  if (!Number.isFinite(scheduledFor)) return { error: 'Choose a reminder date and time.' };
  if (action === 'move') return { action, scheduledFor };
  const replacement = detail?.replacement;
  if (!replacement) return { error: 'Reopen the reminder to review the latest approvals.' };
  return {
    action,
    scheduledFor,
    versions: {
      draftVersionId: replacement.versionId,
      mediaVersionIds: (Array.isArray(replacement.media) ? replacement.media : []).map((item) => item?.approvedVersionId),
    },
  };
}

// One Updates feed entry per reminder of `list_marketing_handoffs`; `names` maps worker
// ids to task names.
export function handoffEntry(handoff, names = new Map()) {
  const stage = handoffStage(handoff?.status);
  return {
    kind: 'handoff',
    id: handoff.id,
    raw: handoff,
    taskKey: handoff.workerId || 'Tovik',
    task: names.get(handoff.workerId) || 'Tovik',
    icon: 'calendar',
    title: handoff.title || 'Marketing handoff',
    summary: stage.summary,
    at: Number(handoff.completedAt ?? handoff.scheduledFor) || 0,
    state: stage.state,
    status: { label: stage.label, tone: stage.state },
  };
}
