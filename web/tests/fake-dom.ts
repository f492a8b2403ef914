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
    return node;
  }
  appendChild(node: FakeNode): FakeNode {
    return this.insertBefore(node, null);
  }
  removeChild(node: FakeNode): FakeNode {
    this.childNodes = this.childNodes.filter((child) => child !== node);
    node.parentNode = null;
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
  constructor(localName: string) {
    super(1, localName);
  }
  setAttribute(name: string, value: string): void {
    this.attributes.set(name, String(value));
  }
  getAttribute(name: string): string | null {
    return this.attributes.get(name) ?? null;
  }
  removeAttribute(name: string): void {
    this.attributes.delete(name);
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
  fire(type: string, fields: Record<string, unknown> = {}): void {
    let stopped = false;
    const event = {
      ...fields,
      target: this,
      preventDefault() {},
      stopPropagation: () => (stopped = true),
    };
    for (let at: FakeNode | null = this; at && !stopped; at = at.parentNode) {
      if (at instanceof FakeElement) at.handOut(type, event);
    }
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
    (globalThis as { document?: { activeElement: unknown } }).document!.activeElement = this;
  }
  blur(): void {
    const page = (globalThis as { document?: { activeElement: unknown } }).document!;
    if (page.activeElement === this) page.activeElement = null;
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
  // classes and one attribute ('select.saved[name="saved"]'); anything
  // more finds nothing.
  // A list of such ('button, select') finds the first that any names.
  querySelector(selector = ''): FakeElement | null {
    const tests: Array<(e: FakeElement) => boolean> = [];
    for (const one of selector.split(',').map((s) => s.trim())) {
      const parts = /^([\w-]*)((?:\.[\w-]+)*)(?:\[([\w-]+)="([^"]*)"\])?$/.exec(one);
      if (!parts || one === '') return null;
      const [, tag, classes, attribute, value] = parts;
      const wanted = classes.split('.').filter(Boolean);
      tests.push(
        (e) =>
          (!tag || e.localName === tag) &&
          wanted.every((c) => e.classList.contains(c)) &&
          (!attribute || e.getAttribute(attribute) === value),
      );
    }
    for (const child of this.childNodes) {
      if (!(child instanceof FakeElement)) continue;
      const found = child.find((e) => tests.some((test) => test(e)));
      if (found) return found;
    }
    return null;
  }
  querySelectorAll(): FakeElement[] {
    return [];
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
    addEventListener() {},
    removeEventListener() {},
    querySelector: () => null,
    querySelectorAll: () => [],
    getElementById: () => null,
  };
  (globalThis as { document?: unknown }).document = fake;
  return { body, root };
}
