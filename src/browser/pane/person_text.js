// The text of an element as a person sees it, which an approval names, run in the isolated
// world of a task's website pane: on one line, without the characters that would hide or
// reorder what the person reads, and at most 120 characters, a longer text cut after a whole
// word where one ends near the bound, and ending with "…".
(value) => {
  const limit = 120;
  const text = String(value ?? '')
    .replace(/[\u0000-\u001f\u007f-\u009f\u200b-\u200f\u202a-\u202e\u2066-\u2069\ufeff]/g, ' ')
    .replace(/\s+/g, ' ').trim();
  const characters = Array.from(text);
  if (characters.length <= limit) return text;
  const kept = characters.slice(0, limit - 1).join('');
  // A word cut in its middle reads as another word: the cut goes back to the last space when
  // that leaves most of the text.
  const space = kept.lastIndexOf(' ');
  const whole = space >= kept.length - 30 ? kept.slice(0, space) : kept;
  return `${whole.trimEnd()}…`;
}
