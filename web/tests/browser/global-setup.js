// Builds the pages once for the browser checks (with a specimen page of the
// shared look next to the three real pages) and serves them as the desktop
// framework would.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { serve } from './static-server.js';

const web = fileURLToPath(new URL('../..', import.meta.url));

export default async function setup(project) {
  const { pages } = await import('../../vite.config.js');
  const outDir = await mkdtemp(join(tmpdir(), 'tv-pages-'));
  await build({
    root: web,
    configFile: join(web, 'vite.config.js'),
    logLevel: 'error',
    build: {
      outDir,
      emptyOutDir: true,
      rollupOptions: {
        input: { ...pages, specimen: join(web, 'tests/browser/specimen/specimen.html') },
      },
    },
  });
  const server = await serve(outDir);
  project.provide('pagesUrl', server.url);
  project.provide('pagesDir', outDir);
  return async () => {
    await server.close();
    await rm(outDir, { recursive: true, force: true });
  };
}
