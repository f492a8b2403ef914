import { defineConfig } from 'vite';

// The editor's redraw and export timing page (bench/editor_paint.sh).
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
      input: { editor: `${here}editor.html` },
      output: { entryFileNames: 'assets/[name].js', chunkFileNames: 'assets/[name]-[hash:8].js', assetFileNames: 'assets/[name][extname]' },
    },
  },
});
