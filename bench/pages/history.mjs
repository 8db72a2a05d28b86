// What one change costs the History tab with 1,000 rows shown: the median
// time from the click to the end of the next frame for a copy (one row's
// mark), a deletion and one more page of 50.
// Run: node bench/pages/history.mjs [rounds]
import { createRequire } from 'node:module';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { historyItem, mainCommands } from '../../web/tests/fixtures.js';
import { CHROMIUM_FLAGS } from '../../web/tests/browser/chromium.js';
import { installMockBridge } from '../../web/tests/browser/mock-bridge.js';
import { serve } from '../../web/tests/browser/static-server.js';

const web = fileURLToPath(new URL('../../web/', import.meta.url));
const fromWeb = createRequire(join(web, 'package.json'));
const { build } = await import(fromWeb.resolve('vite'));
const { chromium } = fromWeb('playwright-core');

const ROUNDS = Number(process.argv[2] ?? 15);
const PAGES = 20;
const PAGE_SIZE = 50;
const TEXTS = [
  'Өнөөдрийн уулзалтаар төслийн дараагийн алхмуудыг ярилцаж, хугацааг тохирсон.',
  'Please send the quarterly report to the whole team before Friday noon.',
  'Маргааш өглөө есөн цагт оффис дээр уулзъя, материалаа бэлдээрэй.',
  'The build passed on every platform; the release notes still need a review.',
];

// 20 pages of 50 dictations, Cyrillic and Latin, each page pointing at the next.
const pages = Array.from({ length: PAGES }, (_, p) => {
  const items = Array.from({ length: PAGE_SIZE }, (_, i) => {
    const n = p * PAGE_SIZE + i;
    const text = TEXTS[n % TEXTS.length];
    return historyItem(n, {
      originalText: text,
      processedText: n % 3 === 0 ? `${text} (AI)` : null,
      mode: n % 3 === 0 ? 'AI' : 'FREE',
      wordCount: text.split(' ').length,
    });
  });
  return { value: { items, nextCursor: p < PAGES - 1 ? `c${p}` : null } };
});

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Brings the element into view as a user's click would find it, lets a
// frame pass, then clicks it; resolves with the time until the next animation
// frame starts (the script's own work: the reply, the update of the rows) and
// until that frame has been produced (a task queued from its callback).
async function clickToFrame(selector) {
  const element = document.querySelector(selector);
  element.scrollIntoView({ block: 'nearest' });
  await new Promise((settled) => requestAnimationFrame(() => setTimeout(settled, 0)));
  return new Promise((resolve) => {
    const start = performance.now();
    element.click();
    requestAnimationFrame(() => {
      const script = performance.now() - start;
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve({ script, frame: performance.now() - start });
      channel.port2.postMessage(null);
    });
  });
}

const outDir = await mkdtemp(join(tmpdir(), 'tv-history-bench-'));
await build({ root: web, configFile: join(web, 'vite.config.js'), logLevel: 'error', build: { outDir, emptyOutDir: true } });
const server = await serve(outDir);
const browser = await chromium.launch({
  executablePath: process.env.TV_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: CHROMIUM_FLAGS,
});

try {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 }, reducedMotion: 'reduce' });
  const page = await context.newPage();
  const commands = mainCommands({
    history_list: { sequence: pages },
    sync_status: { value: { pending: 0, lastSyncedAt: null, offline: false } },
    copy_to_clipboard: { value: null },
    history_delete: { value: null },
  });
  await page.addInitScript(installMockBridge, { commands });
  await page.goto(`${server.url}/index.html`, { waitUntil: 'load' });
  await page.locator('[data-tab="history"]').click();
  await page.locator('.history-item').first().waitFor();

  const more = [];
  for (let p = 1; p < PAGES; p++) {
    more.push(await page.evaluate(clickToFrame, '.more'));
    await page
      .locator('.history-item')
      .nth((p + 1) * PAGE_SIZE - 1)
      .waitFor({ state: 'attached' });
  }
  const shown = await page.locator('.history-item').count();

  const copy = [];
  const del = [];
  const idle = [];
  for (let r = 0; r < ROUNDS; r++) {
    idle.push(await page.evaluate(clickToFrame, 'h1'));
    const row = `.history-item[data-id="h-${100 + r * 7}"]`;
    copy.push(await page.evaluate(clickToFrame, `${row} .copy`));
    await page.evaluate((s) => document.querySelector(s).click(), `${row} .delete`);
    await page.locator(`${row} .confirm-delete`).waitFor({ state: 'attached' });
    del.push(await page.evaluate(clickToFrame, `${row} .confirm-delete`));
    await page.locator(row).waitFor({ state: 'detached' });
  }

  const line = (name, runs) =>
    console.log(
      `  ${name.padEnd(44)} script ${median(runs.map((r) => r.script))
        .toFixed(1)
        .padStart(6)} ms, frame ${median(runs.map((r) => r.frame))
        .toFixed(1)
        .padStart(6)} ms`,
    );
  console.log(`History tab, ${shown} rows shown; median of ${ROUNDS} (more: of the last 5 pages, 750 to 1000 rows)`);
  line('reference, a click that changes nothing', idle);
  line("copy (one row's mark)", copy);
  line('deletion (confirmed)', del);
  line(`one more page of ${PAGE_SIZE}`, more.slice(-5));
  await context.close();
} finally {
  await browser.close();
  await server.close();
  await rm(outDir, { recursive: true, force: true });
}
