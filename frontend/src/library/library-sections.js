// The sections of the task library page ("Ready-made", "Your library", "Packs"). Each module
// that shows a list there registers its section once at start; the library view draws one
// switch button per section, in `order`, and hands the chosen one its host element.
//
// A section: { id, label, order, load(call) → Promise<data>, count(data) → number | null,
//              render(host, data, { call, refresh, recount, options }), visible?(data, options) → boolean,
//              listed?(data) → value, keep?(shown, fresh) → data }
// where `refresh()` reloads the page, `recount()` draws the switch's counts again from the
// data as the section changed it, and `options` are the route's; a section whose `visible`
// answers false (or whose load fails while it has `visible`) gets no switch button. After a
// change made elsewhere the page loads every section again: `listed` answers what a section
// shows of its data (by default all of it), to tell whether it changed, and `keep` answers
// the data to draw from the fresh read while keeping what the person has open in `shown`.

const sections = [];

export function registerLibrarySection(section) {
  if (sections.some((known) => known.id === section.id)) return;
  sections.push(section);
  sections.sort((a, b) => a.order - b.order);
}

export function librarySections() {
  return sections.slice();
}
