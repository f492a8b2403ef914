// A field inside its <label> is named by the engine after the label's whole
// text, the field's own value with it ("Width 1600", "Saved sizes —"): a
// screen reader says the value twice and the name changes with each key.
// Each such field is named by the label's own words instead, kept as the
// label's text changes (a language change, a unit that follows a choice).

// What the engine adds the value of: every field but the ones whose state,
// not their value, the engine says.
const STATE_ONLY = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'hidden', 'image']);
const isValueField = (e: Element) =>
  e.localName === 'select' || e.localName === 'textarea' || !STATE_ONLY.has(e.getAttribute('type') ?? 'text');
// Set where this module gave the name, so a name of the view's own stays.
const GIVEN = 'data-label-name';

// The label's words, the field's own text (a select's options) and what is
// hidden from assistive technology left out.
export function labelWords(label: Element, field: Element): string {
  let words = '';
  const walk = (node: Node): void => {
    if (node === field) return;
    if (node.nodeType === 3) words += ` ${node.textContent ?? ''}`;
    else if (node.nodeType === 1 && (node as Element).getAttribute('aria-hidden') !== 'true')
      node.childNodes.forEach(walk);
  };
  label.childNodes.forEach(walk);
  return words.replace(/\s+/g, ' ').trim();
}

export function nameLabelledFields(root: ParentNode): void {
  for (const label of Array.from(root.querySelectorAll('label'))) {
    const fields = Array.from(label.querySelectorAll('input, select, textarea'));
    if (fields.length !== 1 || !isValueField(fields[0])) continue;
    const field = fields[0];
    const given = field.getAttribute(GIVEN) !== null;
    if (field.getAttribute('aria-labelledby') !== null || (field.getAttribute('aria-label') !== null && !given))
      continue;
    const words = labelWords(label, field);
    if (!words) {
      if (given) {
        field.removeAttribute('aria-label');
        field.removeAttribute(GIVEN);
      }
      continue;
    }
    if (field.getAttribute('aria-label') === words) continue;
    field.setAttribute('aria-label', words);
    field.setAttribute(GIVEN, '');
  }
}

export function keepFieldNames(doc: Document): void {
  let queued = false;
  const run = () => {
    queued = false;
    nameLabelledFields(doc.documentElement);
  };
  // Once per batch of changes; the names given here change no text, so
  // they start no batch of their own.
  new MutationObserver(() => {
    if (queued) return;
    queued = true;
    queueMicrotask(run);
  }).observe(doc.documentElement, { subtree: true, childList: true, characterData: true });
  run();
}

if (
  typeof document !== 'undefined' &&
  typeof MutationObserver === 'function' &&
  typeof document.addEventListener === 'function' &&
  document.documentElement
)
  keepFieldNames(document);
