import { afterAll, beforeAll, describe, expect, inject, it } from 'vitest';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { mainCommands } from '../fixtures.js';
import { ARTIFACTS, launchChromium, openPage } from './chromium.js';

const baseUrl = inject('pagesUrl');
const pagesDir = inject('pagesDir');
let browser;

beforeAll(async () => {
  browser = await launchChromium();
});
afterAll(async () => {
  await browser?.close();
});

const PAGES = [
  ['/index.html', 'Taviren Voice', false],
  ['/overlay.html', 'Taviren Voice', true],
  ['/ai-panel.html', 'Taviren Voice AI', true],
];

describe('page documents', () => {
  const TRANSPARENT_STYLE = '<style nonce="__TV_STYLE_NONCE__">html,body{background:0 0;margin:0;overflow:hidden}</style>';

  it.each([
    ['index.html', 'main', false],
    ['overlay.html', 'overlay', true],
    ['ai-panel.html', 'aiPanel', true],
  ])('%s has the common form', async (file, entry, transparent) => {
    const html = await readFile(join(pagesDir, file), 'utf8');
    expect(html).toMatch(/^<!doctype html>\s*<html lang="mn">/);
    expect(html).toContain('<meta charset="utf-8" />');
    expect(html.match(/id="app"/g)).toHaveLength(1);
    expect(html).toContain('<div id="app"></div>');
    const scripts = [...html.matchAll(/<script\b[^>]*>/g)].map(([tag]) => tag);
    expect(scripts).toEqual([
      expect.stringMatching(new RegExp(`^<script type="module" crossorigin src="/assets/${entry}-[\\w-]{8}\\.js">$`)),
    ]);
    expect(html).toMatch(/<link rel="modulepreload" crossorigin href="\/assets\/runtime-[\w-]{8}\.js">/);
    expect(html).toMatch(/<link rel="stylesheet" crossorigin href="\/assets\/runtime-[\w-]{8}\.css">/);
    const styles = html.match(/<style\b[^>]*>[^<]*<\/style>/g) ?? [];
    expect(styles).toEqual(transparent ? [TRANSPARENT_STYLE] : []);
  });
});

describe('pages under the real policy', () => {
  it.each(
    PAGES.flatMap((row) => [
      [...row, 'light'],
      [...row, 'dark'],
    ]),
  )('%s loads cleanly: title %j, transparent %s, %s appearance', async (path, title, transparent, colorScheme) => {
    const opened = await openPage(browser, baseUrl, path, { colorScheme });
    const { page } = opened;
    expect(await opened.problems()).toEqual([]);
    expect(await page.title()).toBe(title);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('mn');
    expect(await page.locator('#app').count()).toBe(1);
    expect(await page.locator('script:not([src])').count()).toBe(0);
    // The runtime fetched the strings and then subscribed to their updates.
    const calls = await page.evaluate(() => window.__mockBridge.calls);
    expect(calls[0]).toEqual({ invoke: 'remote_strings', args: {} });
    expect(calls).toContainEqual({ listen: 'remote://strings' });
    const background = await page.evaluate(() => [
      getComputedStyle(document.documentElement).backgroundColor,
      getComputedStyle(document.body).backgroundColor,
    ]);
    if (transparent) expect(background).toEqual(['rgba(0, 0, 0, 0)', 'rgba(0, 0, 0, 0)']);
    else expect(background[1]).toBe(colorScheme === 'dark' ? 'rgb(11, 14, 31)' : 'rgb(247, 248, 253)');
    const name = path.slice(1, -'.html'.length);
    await page.screenshot({ path: join(ARTIFACTS, `page-${name}-${colorScheme}.png`), omitBackground: transparent });
    await opened.context.close();
  });

  it('each HTML response carries a fresh style nonce', async () => {
    const nonces = [];
    for (let i = 0; i < 2; i++) {
      const response = await fetch(`${baseUrl}/overlay`);
      const policy = response.headers.get('content-security-policy');
      expect(policy).toMatch(
        /^default-src 'self'; connect-src 'self' ipc: http:\/\/ipc\.localhost; img-src 'self' data:; style-src 'self' 'unsafe-inline' 'nonce-[^']+'; style-src-attr 'unsafe-inline'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+$/,
      );
      const nonce = policy.match(/'nonce-([^']+)'/)[1];
      expect(await response.text()).toContain(`<style nonce="${nonce}">`);
      nonces.push(nonce);
    }
    expect(nonces[0]).not.toBe(nonces[1]);
  });

  it('the policy is enforced: an injected inline script does not run', async () => {
    const opened = await openPage(browser, baseUrl, '/index.html');
    const ran = await opened.page.evaluate(async () => {
      const script = document.createElement('script');
      script.textContent = 'window.__injected = true';
      document.body.append(script);
      await new Promise((resolve) => setTimeout(resolve, 50));
      return window.__injected === true;
    });
    expect(ran).toBe(false);
    expect(await opened.problems()).toContainEqual(expect.stringMatching(/policy violation: script-src/));
    await opened.context.close();
  });

  it('the AI panel never loads the page-utility module', async () => {
    const opened = await openPage(browser, baseUrl, '/ai-panel.html');
    const urls = opened.responses.map((response) => new URL(response.url()).pathname);
    expect(urls.some((url) => url.startsWith('/assets/runtime-'))).toBe(true);
    expect(urls.filter((url) => url.includes('voice-mark'))).toEqual([]);
    await opened.context.close();
  });
});

describe('strings over the bridge', () => {
  it('server strings replace the defaults and a later update returns to them', async () => {
    const fixtures = { commands: mainCommands({ remote_strings: { value: { tabs: { home: 'Сервер' } } } }) };
    const opened = await openPage(browser, baseUrl, '/index.html', { fixtures });
    const tab = opened.page.locator('[data-tab="home"]');
    await expect.poll(() => tab.textContent()).toBe('Сервер');
    await opened.emit('remote://strings', { tabs: { history: 'x' } });
    await expect.poll(() => tab.textContent()).toBe('Нүүр');
    await opened.emit('remote://strings', { tabs: { home: 'Дахин' } });
    await expect.poll(() => tab.textContent()).toBe('Дахин');
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it('a refused strings call keeps the defaults and subscribes to nothing', async () => {
    const fixtures = { commands: mainCommands({ remote_strings: { error: 'Command remote_strings not allowed by ACL' } }) };
    const opened = await openPage(browser, baseUrl, '/index.html', { fixtures });
    await expect.poll(() => opened.page.locator('[data-tab="home"]').textContent()).toBe('Нүүр');
    expect(await opened.page.evaluate(() => window.__mockBridge.subscribed())).not.toContain('remote://strings');
    await opened.context.close();
  });
});

describe('theme', () => {
  const SPECIMEN = '/tests/browser/specimen/specimen.html';

  it.each([
    ['light', { colorScheme: 'light' }],
    ['dark', { colorScheme: 'dark' }],
    ['reduced-motion', { colorScheme: 'light', reducedMotion: 'reduce' }],
  ])('renders the shared look (%s)', async (name, options) => {
    const opened = await openPage(browser, baseUrl, SPECIMEN, options);
    const { page } = opened;
    await page.evaluate(() => document.fonts.ready);
    expect(await opened.problems()).toEqual([]);
    const look = await page.evaluate(() => {
      const style = (selector) => getComputedStyle(document.querySelector(selector));
      return {
        body: style('body').backgroundColor,
        ink: style('body').color,
        card: style('.card').backgroundColor,
        rise: style('#rise').animationDuration,
        features: style('body').fontFeatureSettings,
        heading: style('.heading').fontFamily,
      };
    });
    expect(look.features).toBe('"cv11", "ss01"');
    expect(look.heading).toMatch(/^"Montserrat Variable", "Inter Variable"/);
    if (name === 'dark') {
      expect([look.body, look.ink, look.card]).toEqual(['rgb(11, 14, 31)', 'rgb(236, 238, 251)', 'rgb(19, 23, 45)']);
    } else {
      expect([look.body, look.ink, look.card]).toEqual(['rgb(247, 248, 253)', 'rgb(14, 19, 48)', 'rgb(255, 255, 255)']);
    }
    expect(look.rise).toBe(name === 'reduced-motion' ? '1e-05s' : '0.35s');
    // The wave is drawn per frame, so it keeps moving under reduced motion too.
    const ribbon = page.locator('canvas').first();
    const frame = () => ribbon.evaluate((canvas) => canvas.toDataURL());
    const first = await frame();
    await expect.poll(frame, { timeout: 5000 }).not.toBe(first);
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(ARTIFACTS, `theme-${name}.png`), fullPage: true });
    await opened.context.close();
  });

  // Token, light value, dark value.
  const TOKENS = [
    ['ink', '#0e1330', '#eceefb'],
    ['ink-2', '#3a4163', '#c3c8e0'],
    ['muted', '#6c7391', '#8e94b3'],
    ['line', '#e3e6f2', '#252a45'],
    ['line-strong', '#cfd4e6', '#333a5c'],
    ['paper', '#f7f8fd', '#0b0e1f'],
    ['paper-deep', '#eef0fa', '#080a18'],
    ['surface', '#fff', '#13172d'],
    ['surface-2', '#f3f5fc', '#1a1f3a'],
    ['surface-3', '#e7eaf6', '#242a4b'],
    ['accent', '#2b4cf2', '#7f9bff'],
    ['accent-soft', '#e7ecff', '#5b7cff26'],
    ['warn', '#8a4f0c', '#e6b36a'],
    ['warn-soft', '#fbf0dc', '#3a2e19'],
    ['danger', '#c42b2b', '#f28b82'],
    ['danger-soft', '#fde8e8', '#3d2320'],
    ['brand-cyan', '#22d8ff', '#22d8ff'],
    ['brand-blue', '#3b6bff', '#3b6bff'],
    ['brand-indigo', '#2436e8', '#2436e8'],
    ['brand-violet', '#8b5cf6', '#8b5cf6'],
    ['white', '#fff', '#fff'],
  ];

  it.each([
    ['light', 1],
    ['dark', 2],
  ])('holds the %s palette', async (colorScheme, column) => {
    const opened = await openPage(browser, baseUrl, SPECIMEN, { colorScheme });
    const values = await opened.page.evaluate(
      (names) => {
        const root = getComputedStyle(document.documentElement);
        return names.map((name) => root.getPropertyValue(`--color-${name}`).trim());
      },
      TOKENS.map(([name]) => name),
    );
    expect(values).toEqual(TOKENS.map((row) => row[column]));
    // A token at lower opacity is mixed with transparent, so it follows the palette.
    const track = await opened.page.evaluate(() => getComputedStyle(document.querySelector('[role="radiogroup"]')).backgroundColor);
    expect(track).toMatch(/^(color\(srgb|oklab|rgba)/);
    expect(track).not.toMatch(/^rgb\(/);
    await opened.context.close();
  });

  it('plays transitions and animations at once under reduced motion', async () => {
    const opened = await openPage(browser, baseUrl, SPECIMEN, { reducedMotion: 'reduce' });
    const timing = await opened.page.evaluate(() => {
      const button = getComputedStyle(document.querySelector('.btn-primary'));
      const rise = getComputedStyle(document.getElementById('rise'));
      return [button.transitionDuration, rise.animationDuration, rise.animationIterationCount];
    });
    expect(timing).toEqual(['1e-05s', '1e-05s', '1']);
    await opened.context.close();
  });

  it('follows the system appearance without a reload', async () => {
    const opened = await openPage(browser, baseUrl, SPECIMEN, { colorScheme: 'light' });
    const background = () => opened.page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    expect(await background()).toBe('rgb(247, 248, 253)');
    await opened.page.evaluate(() => (window.__sameDocument = true));
    await opened.page.emulateMedia({ colorScheme: 'dark' });
    expect(await background()).toBe('rgb(11, 14, 31)');
    expect(await opened.page.evaluate(() => window.__sameDocument)).toBe(true);
    await opened.context.close();
  });

  it('loads both Cyrillic subsets of both families for Ө and Ү', async () => {
    const opened = await openPage(browser, baseUrl, SPECIMEN);
    await opened.page.evaluate(() => document.fonts.ready);
    const fonts = opened.responses
      .map((response) => [new URL(response.url()).pathname, response.status(), response.headers()['content-type']])
      .filter(([path]) => path.endsWith('.woff2'));
    for (const family of ['inter', 'montserrat']) {
      for (const subset of ['cyrillic', 'cyrillic-ext']) {
        const pattern = new RegExp(`^/assets/${family}-${subset}-wght-normal-[\\w-]{8}\\.woff2$`);
        expect(
          fonts.filter(([path]) => pattern.test(path)),
          `${family} ${subset}`,
        ).toEqual([[expect.any(String), 200, 'font/woff2']]);
      }
    }
    const ready = await opened.page.evaluate(() => [
      document.fonts.check('16px "Inter Variable"', 'Өө Үү'),
      document.fonts.check('700 24px "Montserrat Variable"', 'Өө Үү'),
    ]);
    expect(ready).toEqual([true, true]);
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();
  });

  it('shows the brand mark square with transparent corners at every size', async () => {
    const opened = await openPage(browser, baseUrl, SPECIMEN);
    const { page } = opened;
    const marks = await page.evaluate(async () => {
      const sizes = {};
      for (const img of document.querySelectorAll('img')) {
        await img.decode();
        const box = img.getBoundingClientRect();
        sizes[img.id] = [box.width, box.height, img.naturalWidth, img.naturalHeight];
      }
      const img = document.getElementById('mark-56');
      const canvas = document.createElement('canvas');
      canvas.width = canvas.height = 100;
      const ctx = canvas.getContext('2d');
      ctx.drawImage(img, 0, 0, 100, 100);
      const { data } = ctx.getImageData(0, 0, 100, 100);
      const alpha = (x, y) => data[(y * 100 + x) * 4 + 3];
      return { sizes, corners: [alpha(0, 0), alpha(99, 0), alpha(0, 99), alpha(99, 99)], centre: alpha(50, 50) };
    });
    expect(marks.sizes).toEqual({ 'mark-36': [36, 36, 64, 64], 'mark-56': [56, 56, 64, 64] });
    expect(marks.corners).toEqual([0, 0, 0, 0]);
    expect(marks.centre).toBe(255);
    await page.locator('header').screenshot({ path: join(ARTIFACTS, 'brand-mark-in-page.png') });
    expect(await opened.problems()).toEqual([]);
    await opened.context.close();

    const sharp = await browser.newContext({ viewport: { width: 64, height: 64 }, deviceScaleFactor: 4 });
    const image = await sharp.newPage();
    const response = await image.goto(`${baseUrl}/voice-mark.svg`);
    expect(response.headers()['content-type']).toBe('image/svg+xml');
    await image.screenshot({ path: join(ARTIFACTS, 'brand-mark.png'), omitBackground: true });
    await sharp.close();
  });
});
