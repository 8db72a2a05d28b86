// The AI panel in Chromium under the policy the program serves, with
// screenshots of its states for a look by eye.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { join } from 'node:path';
import { aiCommands, aiSession } from '../fixtures.js';
import { ARTIFACTS, launchChromium, openPage } from './chromium.js';

const baseUrl = inject('pagesUrl');
let browser;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const MARKUP = '<b id="injected">ж</b><img src=x onerror=__ran=1>';
const ID = 'r-clean-formal';

// Each state from a fresh page: how it is reached, and what shows it.
const STATES = [
  ['empty', async () => {}, '.panel-root'],
  [
    'streaming',
    async (opened, page) => {
      await page.keyboard.press('1');
      await opened.emit('ai://delta', { resultId: ID, text: `Сайн байна уу, энэ бол ${MARKUP}` });
    },
    '.caret',
  ],
  [
    'error',
    async (opened, page) => {
      await page.keyboard.press('1');
      await opened.emit('ai://done', { resultId: ID, error: 'AI_FAILED' });
    },
    '.error',
  ],
  [
    'editing',
    async (opened, page) => {
      await page.keyboard.press('1');
      await opened.emit('ai://delta', { resultId: ID, text: 'Сайн байна уу.\nЭнэ бол туршилт.' });
      await opened.emit('ai://done', { resultId: ID, error: null });
      await page.keyboard.press('e');
    },
    'textarea:focus',
  ],
];

const LOOKS = [
  ['light', { colorScheme: 'light' }],
  ['dark', { colorScheme: 'dark' }],
  ['reduced', { reducedMotion: 'reduce' }],
];

describe('AI panel', () => {
  it.each(STATES.flatMap(([name, reach, shown]) => LOOKS.map(([look, options]) => [name, look, reach, shown, options])))(
    '%s in %s looks: no policy problem, text only',
    async (name, look, reach, shown, options) => {
      const fixtures = { commands: aiCommands() };
      const opened = await openPage(browser, baseUrl, '/ai-panel.html', { fixtures, viewport: { width: 660, height: 440 }, ...options });
      const { page } = opened;
      if (name !== 'empty') {
        await opened.emit('ai://open', aiSession({ original: `сайн байна уу ${MARKUP}` }));
        await page.locator('.op').first().waitFor();
      }
      await reach(opened, page);
      await page.locator(shown).first().waitFor();
      await page.waitForTimeout(300);
      expect(await page.evaluate(() => !document.getElementById('injected') && !window.__ran)).toBe(true);
      expect(await opened.problems()).toEqual([]);
      await page.screenshot({ path: join(ARTIFACTS, `ai-panel-${name}-${look}.png`), omitBackground: true });
      await opened.context.close();
    },
  );

  it('reports nothing drawn until a session shows, then its rounded card, then nothing again', async () => {
    const opened = await openPage(browser, baseUrl, '/ai-panel.html', {
      fixtures: { commands: aiCommands() },
      viewport: { width: 660, height: 440 },
    });
    const { page } = opened;
    const lastShape = () => page.evaluate(() => window.__mockBridge.shapes.at(-1));
    await expect.poll(lastShape).toEqual([]);
    await opened.emit('ai://open', aiSession());
    await page.locator('.op').first().waitFor();
    // The card fills the window inside the root's 10px padding, its corners 1rem.
    await expect.poll(lastShape).toEqual([{ x: 10, y: 10, width: 640, height: 420, radius: 16 }]);
    await page.keyboard.press('Escape');
    await expect.poll(() => page.locator('.panel').count()).toBe(0);
    await expect.poll(lastShape).toEqual([]);
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it('keys reach the page and a pick goes to the native side', async () => {
    const opened = await openPage(browser, baseUrl, '/ai-panel.html', { fixtures: { commands: aiCommands() } });
    const { page } = opened;
    await opened.emit('ai://open', aiSession());
    await page.locator('.op').first().waitFor();
    await page.keyboard.press('1');
    await opened.emit('ai://delta', { resultId: ID, text: 'Цэвэр' });
    await opened.emit('ai://done', { resultId: ID, error: null });
    await page.keyboard.press('Enter');
    await expect.poll(() => page.locator('.panel').count()).toBe(0);
    const calls = await page.evaluate(() => window.__mockBridge.calls.filter((c) => c.invoke?.startsWith('ai_')));
    expect(calls.map((c) => c.invoke)).toEqual([
      'ai_panel_state',
      'ai_panel_state',
      'ai_operations',
      'ai_generate',
      'ai_panel_state',
      'ai_finish',
    ]);
    expect(calls.at(-1).args).toEqual({ choice: { kind: 'result', id: ID, text: 'Цэвэр', edited: false } });
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });
});
