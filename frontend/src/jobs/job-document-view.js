// The reading form of a stored résumé or cover letter: only the document elements and
// classes the writer uses survive, so a document never brings scripts, styles or links
// into the page; and the plain text that "Copy text" puts on the clipboard.

const keptElements = new Set(['ARTICLE', 'HEADER', 'H1', 'H2', 'H3', 'P', 'UL', 'LI', 'SECTION', 'SMALL', 'BR', 'STRONG', 'EM']);
const keptClasses = new Set([
  'tailored-resume-document', 'tailored-cover-letter-document', 'resume-summary', 'resume-entry',
  'resume-meta', 'resume-skills', 'cover-letter-signoff',
]);

function clean(node) {
  for (const child of [...node.children]) {
    if (!keptElements.has(child.tagName)) {
      child.remove();
      continue;
    }
    const classes = [...child.classList].filter((name) => keptClasses.has(name));
    for (const attribute of [...child.attributes]) child.removeAttribute(attribute.name);
    if (classes.length) child.className = classes.join(' ');
    clean(child);
  }
}

// A template whose content is the cleaned document.
export function jobDocumentView(html) {
  const template = document.createElement('template');
  template.innerHTML = String(html ?? '');
  clean(template.content);
  return template;
}

// The document's text: headings, paragraphs, list items ("• ") and small texts in order,
// trimmed, empty ones dropped, joined by a blank line; a line break stays a line break.
export function jobDocumentText(html) {
  const content = jobDocumentView(html).content;
  for (const br of content.querySelectorAll('br')) br.replaceWith('\n');
  return [...content.querySelectorAll('h1, h2, h3, p, li, small')]
    .map((element) => {
      const text = element.textContent.trim();
      return text && element.tagName === 'LI' ? `• ${text}` : text;
    })
    .filter(Boolean)
    .join('\n\n');
}
