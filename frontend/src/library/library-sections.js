// The sections of the task library page ("Ready-made", "Your library", "Packs"). Each module
// that shows a list there registers its section once at start; the library view draws one
// switch button per section, in `order`, and hands the chosen one its host element.
//
// A section: { id, label, order, load(call) → Promise<data>, count(data) → number | null,
//              render(host, data, { call, refresh, options }), visible?(data, options) → boolean }
// where `refresh()` reloads the page and `options` are the route's; a section whose `visible`
// answers false (or whose load fails while it has `visible`) gets no switch button.

const sections = [];

export function registerLibrarySection(section) {
  if (sections.some((known) => known.id === section.id)) return;
  sections.push(section);
  sections.sort((a, b) => a.order - b.order);
}

export function librarySections() {
  return sections.slice();
}
