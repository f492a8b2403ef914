// Just enough of a document for preact to draw a window into, so a test can
// read the texts a view shows. Events, layout and media do nothing.
export class FakeNode {
  parentNode: FakeNode | null = null;
  childNodes: FakeNode[] = [];
  constructor(
    readonly nodeType: number,
    readonly localName: string,
  ) {}
  get firstChild(): FakeNode | null {
    return this.childNodes[0] ?? null;
  }
  get nextSibling(): FakeNode | null {
    const siblings = this.parentNode?.childNodes ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
  insertBefore(node: FakeNode, before: FakeNode | null): FakeNode {
    node.parentNode?.removeChild(node);
    const at = before ? this.childNodes.indexOf(before) : -1;
    if (at < 0) this.childNodes.push(node);
    else this.childNodes.splice(at, 0, node);
    node.parentNode = this;
    noteMutation({ type: 'childList', target: this, addedNodes: [node], nextSibling: before });
    return node;
  }
  appendChild(node: FakeNode): FakeNode {
    return this.insertBefore(node, null);
  }
  removeChild(node: FakeNode): FakeNode {
    const next = node.nextSibling;
    this.childNodes = this.childNodes.filter((child) => child !== node);
    node.parentNode = null;
    noteMutation({ type: 'childList', target: this, removedNodes: [node], nextSibling: next });
    return node;
  }
  append(...nodes: FakeNode[]): void {
    for (const node of nodes) this.appendChild(node);
  }
  // In the page: under the fake document's root.
  get isConnected(): boolean {
    let at: FakeNode = this;
    while (at.parentNode) at = at.parentNode;
    return at === (globalThis as { document?: { documentElement?: unknown } }).document?.documentElement;
  }
  contains(node: FakeNode | null): boolean {
    for (let at = node; at; at = at.parentNode) if (at === this) return true;
    return false;
  }
  remove(): void {
    this.parentNode?.removeChild(this);
  }
  get textContent(): string {
    return this.childNodes.map((child) => child.textContent).join('');
  }
  set textContent(value: string) {
    for (const child of this.childNodes) child.parentNode = null;
    this.childNodes = [];
    if (value) this.appendChild(new FakeText(value));
  }
}

export class FakeText extends FakeNode {
  private text = '';
  // A number drawn as text (a count) becomes its text, as in a document.
  get data(): string {
    return this.text;
  }
  set data(value: string) {
    this.text = String(value);
  }
  constructor(data: string) {
    super(3, '#text');
    this.data = data;
  }
  override get textContent(): string {
    return this.data;
  }
}

export class FakeElement extends FakeNode {
  readonly attributes = new Map<string, string>();
  readonly style: Record<string, unknown> & { setProperty(name: string, value: string): void } = {
    setProperty(name: string, value: string) {
      this[name] = value;
    },
  };
  readonly dataset: Record<string, string> = {};
  className = '';
  getContext(): null {
    return null;
  }
  // A field's text chosen: nothing to show here.
  select(): void {}
  constructor(localName: string) {
    super(1, localName);
  }
  get children(): FakeElement[] {
    return this.childNodes.filter((node): node is FakeElement => node instanceof FakeElement);
  }
  setAttribute(name: string, value: string): void {
    this.attributes.set(name, String(value));
    noteMutation({ type: 'attributes', target: this, attributeName: name });
  }
  getAttribute(name: string): string | null {
    return this.attributes.get(name) ?? null;
  }
  removeAttribute(name: string): void {
    if (this.attributes.delete(name)) noteMutation({ type: 'attributes', target: this, attributeName: name });
  }
  private readonly listeners = new Map<string, Set<(event: unknown) => unknown>>();
  addEventListener(type: string, listener: (event: unknown) => unknown): void {
    const set = this.listeners.get(type) ?? new Set();
    set.add(listener);
    this.listeners.set(type, set);
  }
  removeEventListener(type: string, listener: (event: unknown) => unknown): void {
    this.listeners.get(type)?.delete(listener);
  }
  // Hands an event of `type` ("click") to the element's listeners, as a
  // press would. Preact names an event after its prop ("Click") here, as the
  // fake has no "onclick" member, so the names compare in any case.
  // `fields` adds to the event (a key's `key`).
  dispatch(type: string, fields: Record<string, unknown> = {}): void {
    this.handOut(type, { target: this, preventDefault() {}, stopPropagation() {}, ...fields });
  }
  private handOut(type: string, event: Record<string, unknown>): void {
    for (const [name, set] of this.listeners) {
      if (name.toLowerCase() !== type.toLowerCase()) continue;
      for (const listener of [...set]) listener.call(this, { ...event, type: name, currentTarget: this });
    }
  }
  // Hands an event to the element and then to its ancestors, as a page
  // does, until a listener stops it; `fields` adds to it ({ key: 'Escape' }).
  // Answers false when a listener prevented the event's default, as
  // dispatchEvent does.
  fire(type: string, fields: Record<string, unknown> = {}): boolean {
    let stopped = false;
    let prevented = false;
    const event = {
      ...fields,
      target: this,
      preventDefault: () => (prevented = true),
      stopPropagation: () => (stopped = true),
    };
    let top: FakeNode = this;
    for (let at: FakeNode | null = this; at && !stopped; at = at.parentNode) {
      if (at instanceof FakeElement) at.handOut(type, event);
      top = at;
    }
    if (
      !stopped &&
      this.isConnected &&
      top === (globalThis as { document?: { documentElement?: unknown } }).document?.documentElement
    )
      toPage(type, event);
    return !prevented;
  }
  // The first element of the tree (this one included) that `match` accepts.
  find(match: (element: FakeElement) => boolean): FakeElement | null {
    if (match(this)) return this;
    for (const child of this.childNodes)
      if (child instanceof FakeElement) {
        const found = child.find(match);
        if (found) return found;
      }
    return null;
  }
  // The focus is the document's, as in a page: the element focused last.
  focus(): void {
    // a hidden element takes no focus, as in a page
    for (let at: FakeNode | null = this; at; at = at.parentNode)
      if (at instanceof FakeElement && at.style.visibility === 'hidden') return;
    if (this.disabled || this.getClientRects().length === 0) return;
    const page = (globalThis as { document?: { activeElement: unknown } }).document!;
    const before = page.activeElement;
    if (before === this) return;
    page.activeElement = this;
    if (before instanceof FakeElement) toPage('focusout', { target: before, relatedTarget: this });
    toPage('focusin', { target: this, relatedTarget: before });
  }
  blur(): void {
    const page = (globalThis as { document?: { activeElement: unknown } }).document!;
    if (page.activeElement !== this) return;
    page.activeElement = null;
    toPage('focusout', { target: this, relatedTarget: null });
  }
  private classes(): string[] {
    return (this.getAttribute('class') ?? this.className).split(' ').filter(Boolean);
  }
  readonly classList = {
    contains: (name: string) => this.classes().includes(name),
    add: (...names: string[]) => this.setAttribute('class', [...new Set([...this.classes(), ...names])].join(' ')),
    remove: (...names: string[]) =>
      this.setAttribute(
        'class',
        this.classes()
          .filter((c) => !names.includes(c))
          .join(' '),
      ),
    toggle: (name: string, on = !this.classList.contains(name)) => {
      if (on) this.classList.add(name);
      else this.classList.remove(name);
      return on;
    },
  };
  // The first element below this one that a plain selector names: a tag,
  // classes, attributes with or without a value and `:disabled` or
  // `:not(:disabled)` ('select.saved[name="saved"]', 'fieldset:disabled');
  // anything more finds nothing. A list of such ('button, select') finds
  // the first that any names.
  querySelector(selector = ''): FakeElement | null {
    const test = selectorTest(selector);
    if (!test) return null;
    for (const child of this.childNodes) {
      if (!(child instanceof FakeElement)) continue;
      const found = child.find(test);
      if (found) return found;
    }
    return null;
  }
  querySelectorAll(selector = ''): FakeElement[] {
    const test = selectorTest(selector);
    const found: FakeElement[] = [];
    const walk = (node: FakeNode) => {
      for (const child of node.childNodes)
        if (child instanceof FakeElement) {
          if (test?.(child)) found.push(child);
          walk(child);
        }
    };
    walk(this);
    return found;
  }
  matches(selector: string): boolean {
    return selectorTest(selector)?.(this) ?? false;
  }
  closest(selector: string): FakeElement | null {
    const test = selectorTest(selector);
    for (let at: FakeNode | null = this; at; at = at.parentNode) if (at instanceof FakeElement && test?.(at)) return at;
    return null;
  }
  // The element's own state, kept in its attributes as in a page.
  get disabled(): boolean {
    return this.getAttribute('disabled') !== null;
  }
  set disabled(on: boolean) {
    if (on) this.setAttribute('disabled', '');
    else this.removeAttribute('disabled');
  }
  get hidden(): boolean {
    return this.getAttribute('hidden') !== null;
  }
  set hidden(on: boolean) {
    if (on) this.setAttribute('hidden', '');
    else this.removeAttribute('hidden');
  }
  get id(): string {
    return this.getAttribute('id') ?? '';
  }
  set id(value: string) {
    this.setAttribute('id', value);
  }
  get type(): string {
    const own = this.getAttribute('type');
    if (own !== null) return own.toLowerCase();
    return this.localName === 'input' ? 'text' : this.localName === 'button' ? 'submit' : '';
  }
  set type(value: string) {
    this.setAttribute('type', value);
  }
  get tabIndex(): number {
    const own = this.getAttribute('tabindex') ?? this.getAttribute('tabIndex');
    if (own !== null && own !== '' && !Number.isNaN(Number(own))) return Number(own);
    const natural = ['button', 'input', 'select', 'textarea', 'summary'].includes(this.localName);
    return natural || (this.localName === 'a' && this.getAttribute('href') !== null) ? 0 : -1;
  }
  set tabIndex(value: number) {
    this.setAttribute('tabindex', String(value));
  }
  // Drawn unless it, or a box around it, is hidden or not shown at all.
  getClientRects(): object[] {
    if (!this.isConnected) return [];
    for (let at: FakeNode | null = this; at; at = at.parentNode)
      if (at instanceof FakeElement && (at.hidden || at.style.display === 'none')) return [];
    return [{}];
  }
  compareDocumentPosition(other: FakeNode): number {
    if (other === this) return 0;
    if (this.contains(other)) return 20; // contained by, following
    if (other.contains(this)) return 10; // contains, preceding
    const order = (node: FakeNode) => {
      const path: FakeNode[] = [];
      for (let at: FakeNode | null = node; at; at = at.parentNode) path.unshift(at);
      return path;
    };
    const mine = order(this);
    const theirs = order(other);
    let i = 0;
    while (mine[i] && mine[i] === theirs[i]) i++;
    if (i === 0) return 1; // not in one tree
    const siblings = mine[i - 1].childNodes;
    return siblings.indexOf(theirs[i]) > siblings.indexOf(mine[i]) ? 4 : 2;
  }
  replaceChildren(...nodes: FakeNode[]): void {
    for (const child of [...this.childNodes]) this.removeChild(child);
    this.append(...nodes);
  }
  getBoundingClientRect() {
    return { x: 0, y: 0, left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0 };
  }
  // Every text of the tree, with the titles and labels of its elements.
  texts(): string[] {
    const found: string[] = [];
    const walk = (node: FakeNode) => {
      if (node instanceof FakeText && node.data.trim()) found.push(node.data.trim());
      if (node instanceof FakeElement)
        for (const name of ['title', 'data-tip', 'aria-label', 'placeholder']) {
          const value = node.getAttribute(name);
          if (value) found.push(value);
        }
      node.childNodes.forEach(walk);
    };
    walk(this);
    return found;
  }
}

// A test for one plain selector or a list of them, or null when the
// selector says more than the fake reads.
function selectorTest(selector: string): ((e: FakeElement) => boolean) | null {
  const tests: Array<(e: FakeElement) => boolean> = [];
  for (const one of selector.split(',').map((s) => s.trim())) {
    const parts = /^([\w-]*)((?:\.[\w-]+)*)((?:\[[\w-]+(?:="[^"]*")?\])*)(:disabled|:not\(:disabled\))?$/.exec(one);
    if (!parts || one === '') return null;
    const [, tag, classes, attributes, state] = parts;
    const wanted = classes.split('.').filter(Boolean);
    const pairs = [...attributes.matchAll(/\[([\w-]+)(?:="([^"]*)")?\]/g)].map(([, name, value]) => ({ name, value }));
    tests.push(
      (e) =>
        (!tag || e.localName === tag) &&
        wanted.every((c) => e.classList.contains(c)) &&
        pairs.every(({ name, value }) =>
          value === undefined ? e.getAttribute(name) !== null : e.getAttribute(name) === value,
        ) &&
        (!state || e.disabled === (state === ':disabled')),
    );
  }
  return (e) => tests.some((test) => test(e));
}

// What the page's observers are told: nodes put in or taken out and
// attributes changed, handed over after the script that made them.
interface FakeRecord {
  type: 'childList' | 'attributes';
  target: FakeNode;
  addedNodes: FakeNode[];
  removedNodes: FakeNode[];
  previousSibling: FakeNode | null;
  nextSibling: FakeNode | null;
  attributeName: string | null;
}
const observers = new Set<FakeMutationObserver>();
export class FakeMutationObserver {
  private root: FakeNode | null = null;
  private queue: FakeRecord[] = [];
  constructor(private readonly callback: (records: FakeRecord[], observer: FakeMutationObserver) => void) {}
  observe(root: FakeNode): void {
    this.root = root;
    observers.add(this);
  }
  disconnect(): void {
    observers.delete(this);
    this.queue = [];
  }
  takeRecords(): FakeRecord[] {
    return this.queue.splice(0);
  }
  note(record: FakeRecord): void {
    if (!this.root?.contains(record.target)) return;
    if (this.queue.push(record) > 1) return;
    queueMicrotask(() => {
      const records = this.takeRecords();
      if (records.length) this.callback(records, this);
    });
  }
}
function noteMutation(
  record: Omit<FakeRecord, 'addedNodes' | 'removedNodes' | 'previousSibling' | 'nextSibling' | 'attributeName'> &
    Partial<FakeRecord>,
): void {
  for (const observer of observers)
    observer.note({
      addedNodes: [],
      removedNodes: [],
      previousSibling: null,
      nextSibling: null,
      attributeName: null,
      ...record,
    });
}

// The fake document's own listeners: an event that bubbles up past the root
// element, and the focus moving, reach them.
type Listener = (event: unknown) => unknown;
const pageListeners = new Map<string, Set<Listener>>();
function toPage(type: string, event: Record<string, unknown>): void {
  for (const [name, set] of pageListeners)
    if (name.toLowerCase() === type.toLowerCase()) for (const listener of [...set]) listener({ ...event, type: name });
}

// Installs the fake document; the window's own fakes stay the caller's.
export function installFakeDocument(): { body: FakeElement; root: FakeElement } {
  const root = new FakeElement('html');
  const body = new FakeElement('body');
  root.appendChild(body);
  const fake = {
    documentElement: root,
    body,
    title: '',
    activeElement: null,
    createElement: (name: string) => new FakeElement(name),
    createElementNS: (_space: string, name: string) => new FakeElement(name),
    createTextNode: (text: string) => new FakeText(text),
    addEventListener(type: string, listener: Listener) {
      const set = pageListeners.get(type) ?? new Set();
      set.add(listener);
      pageListeners.set(type, set);
    },
    removeEventListener(type: string, listener: Listener) {
      pageListeners.get(type)?.delete(listener);
    },
    querySelector: (selector: string) => root.querySelector(selector),
    querySelectorAll: (selector: string) => root.querySelectorAll(selector),
    getElementById: (id: string) => root.find((e) => e.getAttribute('id') === id),
  };
  // A style read from the element's own: hidden where its style says so.
  if (typeof (globalThis as { getComputedStyle?: unknown }).getComputedStyle !== 'function')
    (globalThis as { getComputedStyle?: unknown }).getComputedStyle = (e: FakeElement) => ({
      visibility: e.style?.visibility === 'hidden' ? 'hidden' : 'visible',
      getPropertyValue: () => '',
    });
  pageListeners.clear();
  for (const observer of observers) observer.disconnect();
  (globalThis as { MutationObserver?: unknown }).MutationObserver = FakeMutationObserver;
  (globalThis as { document?: unknown }).document = fake;
  return { body, root };
}
