// The overlay pill and the main window's shell in Chromium, under the policy
// the program serves, with screenshots for a look by eye.
import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { join } from 'node:path';
import { announcement, mainCommands, remoteConfig, SIGNED_OUT, UPDATE, usage, VIEWS } from '../fixtures.js';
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

/** True when no element the markup would make exists and its handler never ran. */
const markupInert = (page) =>
  page.evaluate(() => !document.getElementById('injected') && !document.querySelector('img[src="x"]') && !window.__ran);

describe('overlay pill', () => {
  const VIEW_ROWS = [
    ['starting', VIEWS.starting, 'Бэлтгэж байна…'],
    ['listening', VIEWS.listening(`Сайн ${MARKUP}`), `Сайн ${MARKUP}`],
    ['finalizing', VIEWS.finalizing, 'Боловсруулж байна…'],
    ['done', VIEWS.done, 'Орууллаа'],
    ['error', VIEWS.error('inject-blocked'), 'Энд бичих боломжгүй. Текст хуулагдсан — Ctrl+V дарна уу.'],
  ];

  it.each(VIEW_ROWS)('shows %s cleanly', async (name, view, text) => {
    const opened = await openPage(browser, baseUrl, '/overlay.html', { viewport: { width: 440, height: 84 }, reducedMotion: 'reduce' });
    const { page } = opened;
    await opened.emit('session://overlay', VIEWS.done); // every row is then a change of view
    await opened.emit('session://overlay', view);
    if (name === 'listening') await opened.emit('session://level', 0.09);
    const pill = page.locator('.pill');
    await expect.poll(() => pill.getAttribute('data-view')).toBe(name);
    await expect.poll(() => page.locator('.status-line').textContent()).toBe(text);
    await page.waitForTimeout(450);
    expect(await markupInert(page)).toBe(true);
    if (name === 'listening') {
      expect(await pill.getAttribute('data-level')).toBe('0.742');
      expect(Number(await page.locator('.rim').evaluate((el) => getComputedStyle(el).opacity))).toBeGreaterThan(0.9);
    }
    expect(await opened.problems()).toEqual([]);
    await page.screenshot({ path: join(ARTIFACTS, `overlay-${name}.png`), omitBackground: true });
    await opened.context.close();
  });

  it('eases the halo, the rim and the mark toward the level in its own frames, without transitions', async () => {
    const opened = await openPage(browser, baseUrl, '/overlay.html', { viewport: { width: 440, height: 84 } });
    const { page } = opened;
    const looks = () =>
      page.evaluate(() => {
        const parts = ['.halo', '.rim', '.icon-slot'].map((selector) => document.querySelector(selector));
        const [halo, rim, slot] = parts.map((part) => getComputedStyle(part));
        return {
          halo: Number(halo.opacity).toFixed(2),
          rim: Number(rim.opacity).toFixed(2),
          mark: new DOMMatrix(slot.transform).a.toFixed(2),
          transitions: parts.flatMap((part) => part.getAnimations()).length,
        };
      });
    await opened.emit('session://overlay', VIEWS.listening(''));
    await page.waitForTimeout(450); // the rim's way from "starting"
    // A CSS transition restarted at each level was what made the web process grow.
    const transitions = [];
    for (const raw of [0.16, 0.02, 0.09, 0.16]) {
      await opened.emit('session://level', raw);
      transitions.push((await looks()).transitions);
    }
    expect(transitions).toEqual([0, 0, 0, 0]);
    await expect.poll(looks).toEqual({ halo: '0.80', rim: '1.00', mark: '1.09', transitions: 0 });
    // Back with the style sheet, and its transitions, once the pill stops listening.
    await opened.emit('session://overlay', VIEWS.finalizing);
    await expect.poll(looks).toEqual({ halo: '0.35', rim: '0.90', mark: '1.00', transitions: 0 });
    expect(await page.locator('.rim').evaluate((el) => el.style.opacity)).toBe('');
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it('sits at the bottom centre of its window, where style attributes apply', async () => {
    const opened = await openPage(browser, baseUrl, '/overlay.html', { viewport: { width: 440, height: 84 } });
    const box = await opened.page.locator('.pill').boundingBox();
    expect(Math.round(84 - (box.y + box.height))).toBe(12);
    expect(Math.abs(box.x + box.width / 2 - 220)).toBeLessThan(1);
    expect(box.width).toBeGreaterThanOrEqual(243);
    // The style nonce voids 'unsafe-inline' for elements; attributes stay allowed.
    const width = await opened.page.evaluate(() => {
      const probe = document.createElement('div');
      probe.setAttribute('style', 'width: 7px');
      document.body.append(probe);
      return getComputedStyle(probe).width;
    });
    expect(width).toBe('7px');
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it("reports the pill as its window's shape and follows the pill as its view changes", async () => {
    const opened = await openPage(browser, baseUrl, '/overlay.html', { viewport: { width: 440, height: 84 } });
    const { page } = opened;
    // The box as laid out: the pop-in and shake animations move only the paint.
    const pillBox = () =>
      page.evaluate(() => {
        const pill = document.querySelector('.pill');
        return { x: pill.offsetLeft, y: pill.offsetTop, width: pill.offsetWidth, height: pill.offsetHeight };
      });
    const lastShape = () => page.evaluate(() => window.__mockBridge.shapes.at(-1));
    const starting = await pillBox();
    await expect.poll(lastShape).toEqual([{ ...starting, radius: 9999 }]);
    const box = await page.locator('.pill').boundingBox();
    expect(Math.round(box.y + box.height)).toBe(starting.y + starting.height);

    await opened.emit('session://overlay', VIEWS.error('inject-blocked')); // two lines, the whole width
    await expect.poll(async () => (await pillBox()).width).toBe(440 - 2 * 12);
    const error = await pillBox();
    await expect.poll(lastShape).toEqual([{ ...error, radius: 9999 }]);
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });
});

describe('main window', () => {
  const SIGNED_IN = mainCommands({
    accessibility_status: { value: false },
    usage_state: { value: usage(41, 1234) },
    update_status: { value: { ...UPDATE.available, notes: `Шинэ зүйлс\n${MARKUP}` } },
    remote_config: {
      value: remoteConfig({
        minApiVersion: '0.4.0',
        announcements: [
          announcement({ id: 'w', level: 'warning', message: `Анхааруулга ${MARKUP}`, link: '/status', linkLabel: 'Төлөв' }),
          announcement({ id: 'c', level: 'critical', message: 'Чухал мэдэгдэл' }),
          announcement({ id: 'i', level: 'info', message: 'Мэдээлэл', link: '/news' }),
        ],
      }),
    },
  });
  const SIGNED_OUT_COMMANDS = mainCommands({ auth_status: { value: SIGNED_OUT } });

  const COMMANDS = { 'signed-in': SIGNED_IN, 'signed-out': SIGNED_OUT_COMMANDS };

  it.each([
    ['signed-in', 'light'],
    ['signed-in', 'dark'],
    ['signed-out', 'light'],
    ['signed-out', 'dark'],
  ])('the shell %s in the %s appearance', async (name, colorScheme) => {
    const commands = COMMANDS[name];
    const opened = await openPage(browser, baseUrl, '/index.html', { fixtures: { commands }, colorScheme, reducedMotion: 'reduce' });
    const { page } = opened;
    await page.locator('.shell').waitFor();
    if (name === 'signed-in') {
      await page.locator('.time-saved').waitFor();
      await opened.emit('session://outcome', { code: 'mic-permission-missing' });
      await page.locator('.error-card').waitFor();
      // Outside text shows as text, markup and all.
      expect(await page.locator('.announcement .message').first().textContent()).toBe(`Анхааруулга ${MARKUP}`);
      expect(await page.locator('.update-banner .notes').textContent()).toBe(`Шинэ зүйлс\n${MARKUP}`);
      expect(await page.locator('.announcement').count()).toBe(3);
      expect(await page.locator('.outdated').count()).toBe(1);
      expect(await page.locator('.accessibility').count()).toBe(1);
      expect(await page.locator('.time-saved .saved').textContent()).toBe('41 секунд');
      expect(await page.locator('.speaking-bar').evaluate((el) => el.style.width)).toBe('34%');
      expect(await page.locator('.shortcut-hint .kbd').allTextContents()).toEqual(['Ctrl', 'Alt']);
    } else {
      await page.locator('.card .btn-primary').waitFor();
      expect(await page.locator('.test-button').count()).toBe(0);
    }
    expect(await markupInert(page)).toBe(true);
    await page.waitForTimeout(300);
    expect(await opened.problems()).toEqual([]);
    await page.screenshot({ path: join(ARTIFACTS, `main-${name}-${colorScheme}.png`), fullPage: true });
    await opened.context.close();
  });

  it('the speech test, the tabs and the account menu work under the policy', async () => {
    const commands = mainCommands({
      speech_test_start: { value: { test: 1 } },
      speech_test_stop: { value: null },
      open_page: { value: null },
    });
    const opened = await openPage(browser, baseUrl, '/index.html', { fixtures: { commands } });
    const { page } = opened;
    const button = page.locator('.test-button');
    await button.hover();
    await page.mouse.down();
    await expect.poll(() => button.getAttribute('aria-pressed')).toBe('true');
    await opened.emit('session://event', { type: 'level', value: 0.1, test: 1 });
    await page.mouse.up();
    await opened.emit('session://final', { text: `Туршилт ${MARKUP}`, test: 1 });
    await opened.emit('session://event', { type: 'end', test: 1 });
    await expect.poll(() => page.locator('.test-result p').nth(1).textContent()).toBe(`Туршилт ${MARKUP}`);
    expect(await markupInert(page)).toBe(true);
    await page.screenshot({ path: join(ARTIFACTS, 'main-speech-test.png') });

    for (const tab of ['history', 'settings', 'home']) {
      await page.locator(`[data-tab="${tab}"]`).click();
      await expect.poll(() => page.locator('[aria-current="page"]').getAttribute('data-tab')).toBe(tab);
    }
    await page.locator('aside [aria-expanded]').click();
    await page.locator('[role="menuitem"]').first().click();
    await expect.poll(() => page.evaluate(() => window.__mockBridge.calls.some((c) => c.invoke === 'open_page'))).toBe(true);
    await expect.poll(() => page.locator('[role="menu"]').count()).toBe(0);
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it('onboarding, then the shell, on a fresh installation', async () => {
    const commands = mainCommands({
      settings_get: { value: { ...mainCommands().settings_get.value, onboarded: false } },
      settings_update: { value: null },
      autostart_set: { value: true },
    });
    const opened = await openPage(browser, baseUrl, '/index.html', { fixtures: { commands }, reducedMotion: 'reduce' });
    const { page } = opened;
    await page.locator('.onboarding').waitFor();
    await page.screenshot({ path: join(ARTIFACTS, 'main-onboarding.png') });
    while (!(await page.locator('.shell').count())) {
      await page.locator('.onboarding .step :is(.next, .later, .finish)').first().click();
    }
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it('a failed "settings_get" offers to try again', async () => {
    const commands = mainCommands({
      settings_get: { sequence: [{ error: 'database task failed' }, { value: mainCommands().settings_get.value }] },
    });
    const opened = await openPage(browser, baseUrl, '/index.html', { fixtures: { commands } });
    await opened.page.locator('.load-failed button').click();
    await opened.page.locator('.shell').waitFor();
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });
});
