// A step guide as the back end keeps it, for the tests of the guides window.
export const GUIDE = {
  version: 1,
  id: 'g1',
  title: 'Sign in',
  createdAt: '2026-12-30T10:00:00Z',
  updatedAt: '2026-12-30T10:00:00Z',
  state: 'ready' as const,
  revision: 1,
  strokeFormat: 1,
};

// The guide's listing entry with `count` steps: the listing's keys, as the
// back end writes them.
export const guideSummary = (count: number) => ({
  count,
  createdAt: GUIDE.createdAt,
  id: GUIDE.id,
  readable: true,
  state: GUIDE.state,
  title: GUIDE.title,
  updatedAt: GUIDE.updatedAt,
});

// One captured step of 800 × 600.
export const GUIDE_STEP = {
  id: '1'.repeat(16),
  image: `${'1'.repeat(16)}-1.png`,
  annotations: null,
  width: 800,
  height: 600,
  scale: 1,
  capturedAt: GUIDE.createdAt,
  delayMs: 0,
  click: null,
  button: 'primary' as const,
  marker: null,
  caption: '',
};
