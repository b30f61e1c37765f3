// The page's one status line for short notices. It floats over the corner of the page
// rather than taking a place in it, so showing or hiding a notice never moves the controls
// under the person's pointer.

const noticeDuration = 4500;
const tones = new Set(['success', 'neutral', 'error']);
let hideTimer = 0;
// Counts the notices shown, so that a notice of work under way is taken down only while it
// is still the one shown.
let shownCount = 0;

// Shows `message` as plain text in `#notice` with its tone (`success`, the default;
// `neutral`; `error`) and hides it 4.5 seconds after the last notice. Answers the notice's
// mark for `clearNotice`.
export function showNotice(message, tone = 'success') {
  shownCount += 1;
  const notice = document.getElementById('notice');
  if (!notice) return shownCount;
  notice.textContent = String(message ?? '');
  notice.dataset.tone = tones.has(tone) ? tone : 'success';
  notice.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    notice.hidden = true;
  }, noticeDuration);
  return shownCount;
}

// Takes down the notice marked `mark` (an answer of `showNotice`) once what it announced is
// over, such as "Starting the task…" once the page shows the run: a later notice stays.
export function clearNotice(mark) {
  if (mark !== shownCount) return;
  const notice = document.getElementById('notice');
  if (!notice) return;
  clearTimeout(hideTimer);
  notice.hidden = true;
}
