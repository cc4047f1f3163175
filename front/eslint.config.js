import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { createNodeResolver, importX } from 'eslint-plugin-import-x';
import globals from 'globals';

// A folder is a module: other folders reach it only through its index.ts. A feature may hold
// folders of its own (board/sync/, board/card/, …); they follow the same rule among themselves
// and reach the top-level folders through those folders' index.ts too.
const throughIndexOnly = {
  patterns: [
    {
      // Any relative path that names a file inside another folder (style sheets aside).
      regex: '^(\\./|(\\.\\./)+)[^./][^/]*/(?!.*\\.css$)',
      message: "Import another folder only through its index.ts (e.g. '../service').",
    },
  ],
};

// The direction of dependence: the shell above the features, the features above the shared
// layer. Features meet only through each other's index.ts; the shared layer knows no feature.
const FEATURES = ['./board', './account', './profile', './vault', './pages'];
const SHARED = ['./service', './style', './ui', './platform'];
const layerZones = [
  ...[...FEATURES, ...SHARED].map((target) => ({
    target,
    from: './shell',
    message: 'The shell composes the features; nothing below it imports it.',
  })),
  ...SHARED.map((target) => ({
    target,
    from: FEATURES,
    message: 'The shared layer serves the features and never imports one.',
  })),
];

export default tseslint.config(
  { ignores: ['out/**', 'node_modules/**', 'coverage/**', 'test-results/**', 'public/sw.js'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks, 'import-x': importX },
    settings: {
      'import-x/resolver-next': [
        createNodeResolver({ extensions: ['.ts', '.tsx', '.js', '.mjs', '.json'] }),
      ],
    },
    rules: {
      // The classic hook rules; the compiler-oriented ones flag the deliberate set-after-mount
      // that keeps pre-rendered pages and their first client render identical.
      'react-hooks/rules-of-hooks': 'error',
      'react-hooks/exhaustive-deps': 'error',
      'import-x/no-cycle': 'error',
      'import-x/no-self-import': 'error',
      'import-x/no-restricted-paths': [
        'error',
        { basePath: import.meta.dirname, zones: layerZones },
      ],
      'no-restricted-imports': ['error', throughIndexOnly],
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_' }],
      '@typescript-eslint/consistent-type-imports': ['error', { fixStyle: 'inline-type-imports' }],
    },
  },
  {
    // Files at the top of front/ are entries and settings, not modules: they too use index.ts.
    files: ['*.ts', '*.tsx'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              // Build scripts are not modules of the app: the config shares them with the build.
              group: ['./*/*', '!./*/*.css', '!./scripts/*.mjs'],
              message: "Import a folder only through its index.ts (e.g. './shell').",
            },
          ],
        },
      ],
    },
  },
  {
    files: ['scripts/**/*.mjs', '*.config.{js,ts}'],
    languageOptions: { globals: { ...globals.node } },
  },
);
