// Debian's Chromium driven headless, kept off the network.
import { mkdir } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { mainCommands } from '../fixtures.js';
import { installMockBridge } from './mock-bridge.js';

export const ARTIFACTS = fileURLToPath(new URL('../../../artifacts/web/', import.meta.url));

// Headless and off the network: without these Chromium keeps reaching out.
export const CHROMIUM_FLAGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

/** Launches Chromium; Playwright gives it a fresh profile directory. */
export async function launchChromium() {
  await mkdir(ARTIFACTS, { recursive: true });
  return chromium.launch({
    executablePath: process.env.TV_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_FLAGS,
  });
}

// Every page's commands answered as for a signed-in, onboarded user.
const DEFAULT_FIXTURES = { commands: mainCommands() };

/**
 * Opens `path` in a new context with the mock bridge installed first, and
 * collects everything that went wrong on the page: console errors and
 * warnings, uncaught exceptions, policy violations and failed requests.
 */
export async function openPage(browser, baseUrl, path, { fixtures = DEFAULT_FIXTURES, ...contextOptions } = {}) {
  const context = await browser.newContext({ viewport: { width: 900, height: 640 }, ...contextOptions });
  const page = await context.newPage();
  const problems = [];
  const responses = [];
  page.on('console', (message) => {
    if (['error', 'warning'].includes(message.type())) problems.push(`console ${message.type()}: ${message.text()}`);
  });
  page.on('pageerror', (error) => problems.push(`page error: ${error.message}`));
  page.on('requestfailed', (request) => problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    responses.push(response);
    if (response.status() >= 400) problems.push(`HTTP ${response.status()}: ${response.url()}`);
  });
  await page.addInitScript(installMockBridge, fixtures);
  await page.addInitScript(() => {
    window.__violations = [];
    document.addEventListener('securitypolicyviolation', (event) =>
      window.__violations.push(`${event.violatedDirective} ${event.blockedURI}`),
    );
  });
  await page.goto(`${baseUrl}${path}`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.getElementById('app')?.childElementCount > 0);
  return {
    page,
    context,
    responses,
    /** Sends a native event to the page. */
    emit: (event, payload) => page.evaluate(([e, p]) => window.__mockBridge.emit(e, p), [event, payload]),
    async problems() {
      const violations = await page.evaluate(() => window.__violations);
      return [...problems, ...violations.map((v) => `policy violation: ${v}`)];
    },
  };
}
