// What the overlay and main pages cost to load: the bytes each page fetches
// (raw, and Brotli-compressed as the program embeds them) and the median time
// to the first contentful paint of the pill, and of the shell once
// "settings_get" has answered, each beside a copy of the same page drawn
// without any script (the cost of its design in this browser).
// Run: node bench/pages/bench.mjs [loads]
import { createRequire } from 'node:module';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { brotliCompressSync, constants } from 'node:zlib';
import { mainCommands } from '../../web/tests/fixtures.js';
import { CHROMIUM_FLAGS } from '../../web/tests/browser/chromium.js';
import { installMockBridge } from '../../web/tests/browser/mock-bridge.js';
import { STYLE_NONCE_PLACEHOLDER, serve } from '../../web/tests/browser/static-server.js';

const web = fileURLToPath(new URL('../../web/', import.meta.url));
const fromWeb = createRequire(join(web, 'package.json'));
const { build } = await import(fromWeb.resolve('vite'));
const { chromium } = fromWeb('playwright-core');

const LOADS = Number(process.argv[2] ?? 10);

// The program embeds every file Brotli-compressed at the highest quality.
const brotli = (bytes) => brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY } }).length;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// A window-sized page in a fresh context, answering commands as the program does.
async function pageWithBridge(browser) {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 } });
  const page = await context.newPage();
  await page.addInitScript(installMockBridge, { commands: mainCommands() });
  return { context, page };
}

async function firstPaint(browser, url, ready) {
  const { context, page } = await pageWithBridge(browser);
  const files = [];
  page.on('response', async (response) => {
    const body = await response.body().catch(() => Buffer.alloc(0));
    files.push({ path: new URL(response.url()).pathname, bytes: body });
  });
  await page.goto(url, { waitUntil: 'load' });
  await page.locator(ready).waitFor();
  const fcp = await page.evaluate(
    () =>
      new Promise((resolve) => {
        new PerformanceObserver((list) => {
          const entry = list.getEntriesByName('first-contentful-paint')[0];
          if (entry) resolve(entry.startTime);
        }).observe({ type: 'paint', buffered: true });
      }),
  );
  await page.waitForLoadState('networkidle');
  await context.close();
  return { fcp, files };
}

// The page as drawn once `ready` shows, with its sheets, fonts and images but
// no script: how soon this browser paints the page's design, whatever its
// scripts do.
async function withoutScripts(browser, url, ready) {
  const { context, page } = await pageWithBridge(browser);
  await page.goto(url, { waitUntil: 'load' });
  await page.locator(ready).waitFor();
  const html = await page.evaluate(() => `<!doctype html>${document.documentElement.outerHTML}`);
  await context.close();
  return html
    .replace(/<script\b[^>]*>[\s\S]*?<\/script>/g, '')
    .replace(/<link rel="modulepreload"[^>]*>/g, '')
    .replace(/nonce="[^"]*"/g, `nonce="${STYLE_NONCE_PLACEHOLDER}"`);
}

const launch = () =>
  chromium.launch({
    executablePath: process.env.TV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  });

const outDir = await mkdtemp(join(tmpdir(), 'tv-pages-bench-'));
await build({ root: web, configFile: join(web, 'vite.config.js'), logLevel: 'error', build: { outDir, emptyOutDir: true } });
// A page of plain text: the floor that the machine and browser set at the moment.
await writeFile(
  join(outDir, 'bench-blank.html'),
  '<!doctype html><html lang="mn"><meta charset="utf-8"><title>b</title><p id="blank">Сайн</p></html>',
);
const pages = [
  ['/overlay.html', '.pill'],
  ['/index.html', '.shell'],
];
const staticCopy = (path) => `/bench-static-${path.slice(1)}`;
// The pill enters from opacity 0, and the browser counts nothing drawn under
// it as contentful: this copy shows what that entrance costs the figure.
const STILL_PILL = '/bench-static-still-overlay.html';
// The copies without scripts are taken from the built pages, then served beside them.
{
  const server = await serve(outDir);
  const browser = await launch();
  try {
    for (const [path, ready] of pages) {
      const html = await withoutScripts(browser, `${server.url}${path}`, ready);
      await writeFile(join(outDir, staticCopy(path)), html);
      if (path === '/overlay.html') {
        const still = `<style nonce="${STYLE_NONCE_PLACEHOLDER}">.pill{animation:none}</style></head>`;
        await writeFile(join(outDir, STILL_PILL), html.replace('</head>', still));
      }
    }
  } finally {
    await browser.close();
    await server.close();
  }
}
const server = await serve(outDir);
const browser = await launch();

try {
  for (const [name, path, ready] of [
    ['plain text page (reference)', '/bench-blank.html', '#blank'],
    ['overlay.html (pill)', '/overlay.html', '.pill'],
    ['  the same drawn without scripts (reference)', staticCopy('/overlay.html'), '.pill'],
    ['  the same drawn without scripts or the entrance (reference)', STILL_PILL, '.pill'],
    ['index.html (shell after "settings_get")', '/index.html', '.shell'],
    ['  the same drawn without scripts (reference)', staticCopy('/index.html'), '.shell'],
  ]) {
    const runs = [];
    for (let i = 0; i < LOADS; i++) runs.push(await firstPaint(browser, `${server.url}${path}`, ready));
    const files = runs[0].files;
    const raw = files.reduce((sum, f) => sum + f.bytes.length, 0);
    const compressed = files.reduce((sum, f) => sum + brotli(f.bytes), 0);
    console.log(`\n${name}`);
    for (const f of files)
      console.log(`  ${f.path.padEnd(58)} ${String(f.bytes.length).padStart(7)} B  ${String(brotli(f.bytes)).padStart(7)} B br`);
    console.log(`  fetched: ${files.length} files, ${raw} B raw, ${compressed} B Brotli`);
    console.log(`  first contentful paint, median of ${LOADS}: ${median(runs.map((r) => r.fcp)).toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  await server.close();
  await rm(outDir, { recursive: true, force: true });
}
