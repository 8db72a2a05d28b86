import { defineConfig, mergeConfig } from 'vitest/config';
import viteConfig from './vite.config.js';

// One run covers both: the unit tests in happy-dom, and the checks of the
// built pages in Debian's Chromium.
export default mergeConfig(
  viteConfig,
  defineConfig({
    test: {
      projects: [
        {
          extends: true,
          // A whole tab renders in happy-dom in a test: give a busy machine room.
          test: { name: 'unit', environment: 'happy-dom', include: ['tests/unit/**/*.test.js'], testTimeout: 15_000 },
        },
        {
          extends: true,
          test: {
            name: 'chromium',
            environment: 'node',
            include: ['tests/browser/**/*.test.js'],
            globalSetup: ['tests/browser/global-setup.js'],
            testTimeout: 60_000,
            hookTimeout: 120_000,
          },
        },
      ],
    },
  }),
);
