// The import checks: the front end's modules form floors, a loop
// between them is refused, and the editor's core stays below the views;
// and the recording model keeps off the DOM.
// Formatting is Prettier's (`npm run format`).
import { fileURLToPath } from 'node:url';
import tsParser from '@typescript-eslint/parser';
import importPlugin from 'eslint-plugin-import';

export default [
  {
    files: ['src/**/*.{ts,tsx}'],
    languageOptions: {
      parser: tsParser,
      ecmaVersion: 'latest',
      sourceType: 'module',
    },
    plugins: { import: importPlugin },
    settings: {
      'import/parsers': { '@typescript-eslint/parser': ['.ts', '.tsx'] },
      'import/resolver': { typescript: { project: './tsconfig.json' } },
    },
    // Directives for rules this config does not load are not errors.
    linterOptions: { reportUnusedDisableDirectives: 'off' },
    rules: {
      // Type-only imports vanish at build time; the rule does not follow them.
      'import/no-cycle': ['error', { ignoreExternal: true }],
      // The editor's core (its .ts files, and the capture helpers beside the
      // overlay) serves both the windowed editor and the capture overlay, so
      // it imports neither the overlay nor a view (the .tsx files, and the
      // views' own props). Type imports count too.
      'import/no-restricted-paths': [
        'error',
        {
          basePath: fileURLToPath(new URL('.', import.meta.url)),
          zones: [
            {
              target: ['src/editor/!(view-props).ts', 'src/capture/*.ts'],
              from: ['src/capture/overlay/**', 'src/capture/*.tsx', 'src/editor/{*.tsx,view-props.ts}'],
              message: 'The editor core serves the overlay and the editor views; it imports neither.',
            },
            {
              // The overlay's own logic stands on the core too; only its views
              // (the .tsx files) take the editor's views.
              target: 'src/capture/overlay/*.ts',
              from: 'src/editor/{*.tsx,view-props.ts}',
              message: "The overlay's logic takes the editor core, not its views.",
            },
            {
              // The recording page's model is tested without a page: its
              // views render it, it imports none of them.
              target: 'src/recording/*.ts',
              from: 'src/recording/*.tsx',
              message: 'The recording model imports no view; the views render it and send its intents.',
            },
          ],
        },
      ],
    },
  },
  {
    // The same model reaches the window only through its environment.
    files: ['src/recording/!(environment).ts'],
    rules: {
      'no-restricted-globals': [
        'error',
        { name: 'document', message: 'The recording model reaches the page through its Environment.' },
        { name: 'window', message: 'The recording model reaches the page through its Environment.' },
      ],
    },
  },
];
