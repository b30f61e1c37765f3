// The line icons of the pages: inline SVG on a 24-unit grid with a 1.6 stroke. Icons are
// decorative unless they carry a label; the alert, check and clock icons carry theirs
// where they stand for a state.

const shapes = {
  home: '<path d="M3.5 10.8 12 4l8.5 6.8"/><path d="M5.8 9.3V20h4.4v-5.6h3.6V20h4.4V9.3"/>',
  check: '<path d="m5 12.6 4.3 4.3L19 7.2"/>',
  inbox:
    '<path d="M4 13.5h4.6l1.6 2.8h3.6l1.6-2.8H20"/><path d="M6.3 5h11.4L20 13.5V19H4v-5.5z"/>',
  archive: '<path d="M3.5 4.5h17v4h-17z"/><path d="M5.5 8.5V19.5h13V8.5"/><path d="M10 12.5h4"/>',
  gear:
    '<circle cx="12" cy="12" r="3"/><path d="M12 3.5v2.3M12 18.2v2.3M3.5 12h2.3M18.2 12h2.3M6 6l1.6 1.6M16.4 16.4 18 18M6 18l1.6-1.6M16.4 7.6 18 6"/><circle cx="12" cy="12" r="6.2"/>',
  alert: '<path d="M12 4 3 19.5h18z"/><path d="M12 10v4.2"/><path d="M12 16.9v.1"/>',
  clock: '<circle cx="12" cy="12" r="8.5"/><path d="M12 7.5V12l3 2"/>',
  megaphone: '<path d="M4 10v4h3l8 4V6l-8 4z"/><path d="M18 9.5a3.5 3.5 0 0 1 0 5"/>',
  briefcase: '<path d="M3.5 8h17v11h-17z"/><path d="M9 8V5.5h6V8"/><path d="M3.5 13h17"/>',
  cart: '<path d="M3.5 5h2.3l2 10h10l2-7H7"/><circle cx="9" cy="19" r="1.2"/><circle cx="16.5" cy="19" r="1.2"/>',
  news: '<path d="M4.5 5h12v14h-12z"/><path d="M16.5 9h3v8.5a1.5 1.5 0 0 1-3 0"/><path d="M7.5 9h6M7.5 12.5h6M7.5 16h4"/>',
  search: '<circle cx="10.5" cy="10.5" r="6"/><path d="m15 15 5 5"/>',
  message: '<path d="M4 5.5h16v10H9l-5 4z"/>',
  calendar: '<path d="M4 6h16v14H4z"/><path d="M4 10h16M8.5 3.5v4M15.5 3.5v4"/>',
  sparkline: '<path d="M3.5 16.5 8 11l4 3.5 4.5-7 4 4.5"/>',
  target: '<circle cx="12" cy="12" r="6.5"/><path d="M12 2.5v5M12 16.5v5M2.5 12h5M16.5 12h5"/>',
  globe:
    '<circle cx="12" cy="12" r="8.5"/><path d="M3.5 12h17"/><path d="M12 3.5c2.3 2.4 3.5 5.2 3.5 8.5s-1.2 6.1-3.5 8.5c-2.3-2.4-3.5-5.2-3.5-8.5s1.2-6.1 3.5-8.5z"/>',
  table: '<path d="M4 5h16v14H4z"/><path d="M4 10h16M4 14.5h16M10 10v9"/>',
  spark: '<path d="M12 3.5 13.9 9.1 19.5 11 13.9 12.9 12 18.5 10.1 12.9 4.5 11 10.1 9.1z"/><path d="M18.5 16.5v3M17 18h3"/>',
  branch: '<circle cx="6.5" cy="5.5" r="2"/><circle cx="6.5" cy="18.5" r="2"/><circle cx="17.5" cy="8.5" r="2"/><path d="M6.5 7.5v9"/><path d="M17.5 10.5c0 3.5-4 4.5-9.3 6.6"/>',
  image: '<path d="M4 5h16v14H4z"/><circle cx="9" cy="10" r="1.6"/><path d="m4 17 5-4.5 4 3.5 3-2.5 4 3.5"/>',
};

// The label each state icon carries when it stands for its state.
export const iconLabels = { alert: 'Needs attention', check: 'Done', clock: 'Waiting' };

// The markup of icon `name` (an empty string for an unknown name). With `labelled`, an
// icon that has a state label is announced by it; every other icon is hidden from
// assistive technology.
export function icon(name, { labelled = false } = {}) {
  const shape = shapes[name];
  if (!shape) return '';
  const label = labelled ? iconLabels[name] : undefined;
  const naming = label ? `role="img" aria-label="${label}"` : 'aria-hidden="true"';
  return `<svg class="icon icon-${name}" viewBox="0 0 24 24" width="24" height="24" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" focusable="false" ${naming}>${shape}</svg>`;
}

// Draws the icon named by each `data-icon` element into its `.nav-icon` slot.
export function drawNavigationIcons(root = document) {
  for (const item of root.querySelectorAll('[data-icon]')) {
    const slot = item.querySelector('.nav-icon');
    if (slot) slot.innerHTML = icon(item.dataset.icon);
  }
}
