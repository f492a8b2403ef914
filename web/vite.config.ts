import { defineConfig } from 'vitest/config';

// The app serves these files from its own origin, so paths are absolute and
// every chunk lands under /assets/ with a content hash in its name.
export default defineConfig({
  base: '/',
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    target: 'safari15',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    rollupOptions: {
      // The main page and the small pages of the countdown badge and the
      // recording controls, and the camera bubble.
      input: {
        index: 'index.html',
        countdown: 'countdown.html',
        'recording-hud': 'recording-hud.html',
        camera: 'camera.html',
      },
      output: {
        entryFileNames: 'assets/[name]-[hash:8].js',
        chunkFileNames: 'assets/[name]-[hash:8].js',
        assetFileNames: 'assets/[name]-[hash:8][extname]',
        // The code several views share loads once per window as `bridge`;
        // the shell interface and theme stay with the page's entry.
        manualChunks(id) {
          // The view library loads once, beside the shared module.
          if (/\/node_modules\/(preact|@preact)\//.test(id)) return 'view';
          if (/\/src\/bridge\/(shell|theme)\.ts$/.test(id)) return undefined;
          if (/\/src\/bridge\//.test(id)) return 'bridge';
          // The media player alone, so a test page can run the one the
          // review runs.
          if (/\/src\/media-review\/(media-player|media-read|media-window|fragments|mp4)\.ts$/.test(id))
            return 'media-player';
          return undefined;
        },
      },
    },
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    // Tests wait for what they check with deadlines of their own; a case's
    // limit must hold several of them in turn when every core is busy.
    testTimeout: 20000,
  },
});
