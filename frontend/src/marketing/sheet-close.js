// Closing a marketing dialog before the page redraws. A dialog hands focus back to its
// opener when its close event runs, which comes after the code that closed it; a redraw
// made first would replace the opener and focus would fall to the page. Running the
// follow-up from the close event lets it place focus on what was drawn instead.

export function closeThen(dialog, followUp) {
  dialog.addEventListener('close', () => followUp?.(), { once: true });
  dialog.close();
}
