// The colour theme: `data-theme` on the root element is always dark or light.
export type Appearance = 'system' | 'dark' | 'light';

let mode: Appearance = 'system';
const query = typeof matchMedia === 'function' ? matchMedia('(prefers-color-scheme: dark)') : undefined;

function apply(): void {
  const dark = mode === 'dark' || (mode === 'system' && query?.matches === true);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}

query?.addEventListener('change', () => {
  if (mode === 'system') apply();
});

export function applyAppearance(next: string): void {
  mode = next === 'dark' || next === 'light' ? next : 'system';
  apply();
}

if (typeof document !== 'undefined') applyAppearance('system');
