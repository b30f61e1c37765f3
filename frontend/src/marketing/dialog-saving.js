// Saving from a marketing dialog. A dialog hands focus back to its opener when its close
// event runs, which comes after the code that closed it; a redraw made first would replace
// the opener and focus would fall to the page. So what follows a save runs from the close
// event, where it can place focus on what was drawn instead.

import { errorText } from '../bridge.js';

export function closeThen(dialog, followUp) {
  dialog.addEventListener('close', () => followUp?.(), { once: true });
  dialog.close();
}

// A save runner for `dialog`: one save at a time with `button` disabled while it runs; a
// failure is written to `error` and the dialog stays open; on success the dialog closes
// and `after(result)` follows.
export function dialogSave(dialog, button, error) {
  let busy = false;
  return async (work, after) => {
    if (busy) return;
    busy = true;
    button.disabled = true;
    error.textContent = '';
    try {
      const result = await work();
      closeThen(dialog, () => after?.(result));
    } catch (failure) {
      error.textContent = errorText(failure);
    } finally {
      busy = false;
      button.disabled = false;
    }
  };
}
