// Finding the control a person is on again after the markup around it is drawn anew: a
// redraw replaces the elements, so the focused one is known by its attributes.

// A selector that finds `element` again from its attributes whose names match `pattern`,
// with their values (a radio button also by its value); null when none of its attributes
// match.
export function focusKey(element, pattern) {
  if (!(element instanceof Element)) return null;
  const named = [...element.attributes].filter((attribute) => pattern.test(attribute.name));
  if (named.length === 0) return null;
  if (element.type === 'radio' && element.hasAttribute('value')) named.push(element.getAttributeNode('value'));
  return named.map((attribute) => `[${attribute.name}="${CSS.escape(attribute.value)}"]`).join('');
}
