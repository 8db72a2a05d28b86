// The History and Settings tabs and each onboarding step in Chromium, under
// the policy the program serves, light and dark, with screenshots.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { join } from 'node:path';
import { historyItem, historyPage, mainCommands, remoteConfig, SETTINGS, SYNC, UPDATE } from '../fixtures.js';
import { ARTIFACTS, launchChromium, openPage } from './chromium.js';

const baseUrl = inject('pagesUrl');
let browser;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const MARKUP = '<img src=x onerror=__ran=1>';
const APPEARANCES = ['light', 'dark'];

// `height` tall enough for a whole tab: the content scrolls inside the shell.
async function open(commands, colorScheme, height = 640) {
  return openPage(browser, baseUrl, '/index.html', {
    fixtures: { commands },
    colorScheme,
    reducedMotion: 'reduce',
    viewport: { width: 900, height },
  });
}

describe('History tab', () => {
  const items = [
    historyItem(0, { mode: 'AI', processedText: 'Сайн байна уу, найзаа.', syncStatus: 'pending' }),
    historyItem(1, { originalText: `Тэмдэглэл ${MARKUP}\nхоёр дахь мөр`, syncStatus: 'local_only' }),
    ...historyPage(2, 4).items,
  ];
  const commands = mainCommands({
    history_list: { value: { items, nextCursor: 'c|h-5' } },
    sync_status: { value: SYNC.pending(2) },
    copy_to_clipboard: { value: null },
  });

  it.each(APPEARANCES)('lists the dictations, text as text, in the %s appearance', async (colorScheme) => {
    const opened = await open(commands, colorScheme, 1100);
    const { page } = opened;
    await page.locator('[data-tab="history"]').click();
    await page.locator('.history-item').first().waitFor();
    expect(await page.locator('.history-item').count()).toBe(6);
    expect(await page.locator('.history-item[data-id="h-1"] .item-text').textContent()).toBe(`Тэмдэглэл ${MARKUP}\nхоёр дахь мөр`);
    expect(await page.evaluate(() => !document.querySelector('img[src="x"]') && !window.__ran)).toBe(true);
    expect(await page.locator('.sync-line').textContent()).toContain('2');
    // The actions stay hidden until the pointer is over the card.
    const actions = page.locator('.history-item[data-id="h-0"] .actions');
    expect(await actions.evaluate((el) => getComputedStyle(el).opacity)).toBe('0');
    await page.locator('.history-item[data-id="h-0"]').hover();
    await expect.poll(() => actions.evaluate((el) => getComputedStyle(el).opacity)).toBe('1');
    await page.locator('.history-item[data-id="h-0"] .copy').click();
    await page.locator('.history-item[data-id="h-0"] .copy', { hasText: 'Хуулагдлаа' }).waitFor();
    expect(await opened.problems()).toEqual([]);
    await page.screenshot({ path: join(ARTIFACTS, `history-${colorScheme}.png`), fullPage: true });
    await opened.context.close();
  });
});

describe('Settings tab', () => {
  const commands = mainCommands({
    autostart_get: { value: true },
    update_status: { value: { state: 'failed', code: 'not-configured', version: null } },
    shortcuts_get: {
      value: { basic: { accelerator: 'Alt+Space', registered: false }, ai: { accelerator: 'Ctrl+Alt+KeyA', registered: true } },
    },
    remote_config: {
      value: remoteConfig({
        speechLanguages: [
          { code: 'mn-MN', name: 'Монгол' },
          { code: 'xx-XX', name: `Шинэ ${MARKUP}` },
        ],
      }),
    },
    settings_update: { value: { ...SETTINGS, trailingPeriod: true } },
    cloud_history_set: { value: null },
  });

  it.each(APPEARANCES)('shows every card in the %s appearance', async (colorScheme) => {
    const opened = await open(commands, colorScheme, 1900);
    const { page } = opened;
    await page.locator('[data-tab="settings"]').click();
    await page.locator('.settings-view').waitFor();
    expect(await page.locator('.settings-card').count()).toBe(5);
    expect(await page.locator('.shortcut-field').count()).toBe(2);
    expect(await page.locator('select.language option').allTextContents()).toEqual(['Монгол', `Шинэ ${MARKUP}`]);
    expect(await page.evaluate(() => !document.querySelector('img[src="x"]') && !window.__ran)).toBe(true);
    await page.locator('[aria-labelledby="s-period"]').click();
    await page.locator('.saved').waitFor();
    await page.locator('[aria-labelledby="s-cloud"]').click();
    await page.locator('.confirm-off').waitFor();
    expect(await opened.problems()).toEqual([]);
    await page.screenshot({ path: join(ARTIFACTS, `settings-${colorScheme}.png`), fullPage: true });
    await opened.context.close();
  });

  it('records a shortcut from real key presses', async () => {
    const opened = await open(
      mainCommands({ autostart_get: { value: false }, shortcuts_pause: { value: null }, shortcut_set: { value: null } }),
      'light',
    );
    const { page } = opened;
    await page.locator('[data-tab="settings"]').click();
    await page.locator('.shortcut-field[data-action="basic"] .change').click();
    await page.locator('.recording').waitFor();
    await page.screenshot({ path: join(ARTIFACTS, 'settings-recording.png') });
    await page.keyboard.down('Control');
    await page.keyboard.down('Shift');
    await page.keyboard.press('KeyS');
    await page.keyboard.up('Shift');
    await page.keyboard.up('Control');
    const calls = await page.evaluate(() => window.__mockBridge.calls.filter((c) => c.invoke === 'shortcut_set'));
    expect(calls).toEqual([{ invoke: 'shortcut_set', args: { action: 'basic', accelerator: 'Ctrl+Shift+KeyS' } }]);
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });
});

describe('onboarding', () => {
  const commands = mainCommands({
    settings_get: { value: { ...SETTINGS, onboarded: false } },
    accessibility_status: { value: false },
    accessibility_request: { value: null },
    mic_check: { error: 'mic-permission-missing' },
    autostart_set: { value: true },
    settings_update: { value: SETTINGS },
    update_status: { value: UPDATE.idle },
  });

  it.each(APPEARANCES)('each step in the %s appearance', async (colorScheme) => {
    const opened = await open(commands, colorScheme);
    const { page } = opened;
    const shot = async (name) => {
      await page.waitForTimeout(100);
      await page.screenshot({ path: join(ARTIFACTS, `onboarding-${name}-${colorScheme}.png`) });
    };
    const stepIs = (key) => page.locator(`.step[data-step="${key}"]`).waitFor();
    await stepIs('welcome');
    expect(await page.locator('.progress li').count()).toBe(7);
    await shot('welcome');
    for (const key of ['signIn', 'permissions', 'microphone']) {
      await page.locator('.step :is(.next, .later)').first().click();
      await stepIs(key);
      await shot(key);
    }
    await page.locator('.mic-check').click();
    await page.locator('.step [role="alert"]').waitFor();
    await shot('microphone-denied');
    await page.locator('.step .later').click();
    await stepIs('shortcut');
    await shot('shortcut');
    await page.locator('.step .next').click();
    await stepIs('try');
    expect(await page.evaluate(() => document.activeElement?.classList.contains('try-box'))).toBe(true);
    await opened.emit('session://overlay', { view: 'listening', text: 'Сайн' });
    await page.locator('.overlay-line').waitFor();
    await shot('try');
    await opened.emit('session://overlay', { view: 'done' });
    await page.keyboard.type('Сайн байна уу');
    await page.locator('.try-done').waitFor();
    await page.locator('.step .next').click();
    await stepIs('startup');
    await shot('startup');
    await page.locator('.finish').click();
    await page.locator('.shell').waitFor();
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });
});
