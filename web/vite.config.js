import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import vue from '@vitejs/plugin-vue';
import tailwindcss from '@tailwindcss/vite';

const here = (path) => fileURLToPath(new URL(path, import.meta.url));

// Shared code gets stable chunk names: the runtime every page loads, and the
// modules that only some pages import.
function chunkName(id) {
  if (id.includes('/src/voice-mark/')) return 'voice-mark';
  if (id.includes('/src/segmented/')) return 'segmented';
  // The settings' schema: the main window's settings and the AI panel's tones.
  if (id.endsWith('/config/settings.json') || id.endsWith('/pages/main/settings/schema.js')) return 'settings-schema';
  if (
    id.includes('/node_modules/') ||
    id.includes('plugin-vue') ||
    id.includes('/src/runtime/') ||
    id.includes('/src/bridge/') ||
    id.includes('/src/commands/') ||
    id.endsWith('/config/events.json') ||
    id.includes('/src/strings/') ||
    id.includes('/src/styles/')
  ) {
    return 'runtime';
  }
  return undefined;
}

export const pages = {
  main: here('./index.html'),
  overlay: here('./overlay.html'),
  aiPanel: here('./ai-panel.html'),
};

export default defineConfig({
  root: here('.'),
  plugins: [vue(), tailwindcss()],
  base: '/',
  define: {
    __VUE_OPTIONS_API__: 'false',
    __VUE_PROD_DEVTOOLS__: 'false',
    __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false',
  },
  // The development build of the program loads the pages from here.
  server: {
    port: 1420,
    strictPort: true,
    // The bridge's transport contract lives with the desktop framework, the
    // event catalogue with the command permissions, the settings' schema beside
    // it.
    fs: { allow: [here('.'), here('../config/bridge'), here('../config/events.json'), here('../config/settings.json')] },
  },
  build: {
    outDir: process.env.TV_WEB_OUT_DIR || 'dist',
    emptyOutDir: true,
    // Fonts and images stay files: the policy allows no data: fonts.
    assetsInlineLimit: 0,
    // Web views load module scripts natively; no inline polyfill.
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: pages,
      output: { manualChunks: chunkName },
    },
  },
});
