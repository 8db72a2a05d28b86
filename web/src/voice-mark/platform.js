/** Where the brand mark image is served. */
export const BRAND_MARK_PATH = '/voice-mark.svg';

/** True on macOS web views; every other desktop takes the non-Mac texts and defaults. */
export function isMacPlatform(userAgent = globalThis.navigator?.userAgent ?? '') {
  return userAgent.includes('Mac');
}
