import { defineConfig } from 'vite';

// The capture page in each way of building views, one page per way, for the
// first-paint and size comparison (bench/front_end_paint.sh). Each page's code
// is one chunk of its own, so its size is the whole cost of that way. With
// QUILLEX_BENCH_PAGES=editor it builds instead the page that times the
// annotation editor's paint path (bench/editor_paint.sh), apart, so that the
// ways share no chunk with it.
declare const process: { env: Record<string, string | undefined> };
const variants = ['strings', 'dom', 'lit', 'preact'];
const pages = process.env.QUILLEX_BENCH_PAGES === 'editor' ? ['editor'] : variants;
const here = new URL('.', import.meta.url).pathname;

export default defineConfig({
  root: here,
  base: '/',
  logLevel: 'warn',
  build: {
    target: 'safari15',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: false,
    rollupOptions: {
      input: Object.fromEntries(pages.map((v) => [v, `${here}${v}.html`])),
      output: {
        entryFileNames: 'assets/[name].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name][extname]',
        // A library's code is a chunk of its own, so its size shows apart.
        manualChunks(id) {
          const library = /\/node_modules\/(preact|@preact|lit|lit-html|lit-element|@lit)\//.exec(id);
          if (!library) return undefined;
          return `library-${library[1] === '@preact' ? 'signals' : library[1].startsWith('preact') ? 'preact' : 'lit'}`;
        },
      },
    },
  },
});
