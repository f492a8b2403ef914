// Only the import-cycle check: the front end's modules form floors, and a
// loop between them is refused. Formatting and style are left alone.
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
    },
  },
];
