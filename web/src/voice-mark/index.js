// Constants and small functions shared by the main and overlay pages. Loading
// this module changes nothing on a page: no state, subscription or command
// until a page calls one of its functions.

/** Where the brand mark image is served. */
export const BRAND_MARK_PATH = '/voice-mark.svg';

/** True on macOS web views; other desktops take the non-Mac texts. */
export function isMacPlatform(userAgent = globalThis.navigator?.userAgent ?? '') {
  return userAgent.includes('Mac');
}
