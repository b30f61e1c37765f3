// The page's one status line for short notices.

const noticeDuration = 4500;
const tones = new Set(['success', 'neutral', 'error']);
let hideTimer = 0;

// Shows `message` as plain text in `#notice` with its tone (`success`, the default;
// `neutral`; `error`) and hides it 4.5 seconds after the last notice.
export function showNotice(message, tone = 'success') {
  const notice = document.getElementById('notice');
  if (!notice) return;
  notice.textContent = String(message ?? '');
  notice.dataset.tone = tones.has(tone) ? tone : 'success';
  notice.hidden = false;
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    notice.hidden = true;
  }, noticeDuration);
}
