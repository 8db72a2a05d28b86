import { describe, expect, it } from 'vitest';
import { BRAND_MARK_PATH, isMacPlatform } from '../../src/voice-mark/index.js';

describe('page utilities', () => {
  it('serves the brand mark from the root', () => {
    expect(BRAND_MARK_PATH).toBe('/voice-mark.svg');
  });

  it.each([
    ['Linux WebKitGTK', 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) TavirenVoice/0.3.1', false],
    ['macOS WebKit', 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)', true],
    ['Windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', false],
    ['lower-case mac only', 'Mozilla/5.0 (X11; machine) AppleWebKit', false],
    ['empty', '', false],
  ])('the platform test on %s is %s', (_, userAgent, mac) => {
    expect(isMacPlatform(userAgent)).toBe(mac);
  });

  it('reads the web view user agent by default', () => {
    expect(isMacPlatform()).toBe(navigator.userAgent.includes('Mac'));
  });
});
