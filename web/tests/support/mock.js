// The mock bridge in happy-dom, with helpers for fake-timer tests.
import { flushPromises } from '@vue/test-utils';
import { vi } from 'vitest';
import { installMockBridge } from '../browser/mock-bridge.js';

export function installBridge(commands = {}, options = {}) {
  installMockBridge({ commands, ...options });
  return window.__mockBridge;
}

export function removeBridge() {
  delete window.__TAVIREN_IPC__;
  delete window.__mockBridge;
}

/** Lets every settled reply and the work it queued run. */
export async function settle() {
  for (let i = 0; i < 5; i++) await flushPromises();
}

/**
 * Display frames run by the test: requestAnimationFrame and
 * cancelAnimationFrame stubbed (until vi.unstubAllGlobals) over `frames`, the
 * pending callbacks by id; `run(now)` runs the first one at that time.
 */
export function stubFrames() {
  const frames = new Map();
  let nextId = 1;
  vi.stubGlobal('requestAnimationFrame', (callback) => {
    frames.set(nextId, callback);
    return nextId++;
  });
  vi.stubGlobal('cancelAnimationFrame', (id) => frames.delete(id));
  const run = (now) => {
    const [[id, callback]] = [...frames];
    frames.delete(id);
    callback(now);
  };
  return { frames, run };
}

/** Advances fake time and lets the replies it caused run. */
export async function advance(ms) {
  await vi.advanceTimersByTimeAsync(ms);
  await settle();
}

export const MAC_UA = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)';
export const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) TavirenVoice/0.3.1';

/** Makes the page's user agent `ua` until the test ends. */
export function useUserAgent(ua) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
}
