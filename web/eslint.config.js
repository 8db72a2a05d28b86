// One lint configuration for every JavaScript file of the repository:
// scripts/lint runs it from the root (`eslint -c web/eslint.config.js`), as the
// packages it needs are installed here.
import js from '@eslint/js';
import pluginVue from 'eslint-plugin-vue';
import prettier from 'eslint-config-prettier';
import globals from 'globals';

export default [
  { ignores: ['**/node_modules/', '**/dist/', 'build*/'] },
  js.configs.recommended,
  ...pluginVue.configs['flat/recommended'],
  {
    rules: {
      // Single-word names are the pages' own components, never custom elements.
      'vue/multi-word-component-names': 'off',
    },
  },
  // Code that runs in a page: the pages, the bridge and the framework's test page.
  {
    files: ['web/src/**', 'config/**'],
    languageOptions: { globals: { ...globals.browser } },
  },
  // The pages' tests run in happy-dom or drive Chromium from Node.
  {
    files: ['web/tests/**', 'web/*.js', 'bench/**'],
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
  },
  {
    files: ['web/src/**/*.vue', 'web/tests/**/*.vue'],
    languageOptions: { globals: { __VUE_OPTIONS_API__: 'readonly' } },
  },
  // The native tests' Node checks.
  {
    files: ['tests/**/*.mjs'],
    languageOptions: { globals: { ...globals.node } },
  },
  // The development service is a CommonJS Node program.
  {
    files: ['tools/**/*.js'],
    languageOptions: { sourceType: 'commonjs', globals: { ...globals.node } },
  },
  prettier,
];
