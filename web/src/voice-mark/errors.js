// UI-string keys and actions of dictation error codes.
import { isMacPlatform } from './platform.js';

export const DICTATION_ERROR_CODES = Object.freeze([
  'engine-unavailable',
  'mic-permission-missing',
  'audio-capture',
  'network',
  'service-not-allowed',
  'signed-out',
  'inject-blocked',
  'accessibility-missing',
  'no-speech',
  'rate-limited',
]);

const BY_PLATFORM = new Set(['mic-permission-missing', 'inject-blocked']);

function known(code) {
  return typeof code === 'string' && DICTATION_ERROR_CODES.includes(code);
}

// Off macOS injection fails for want of an X display with XTest and XInput
// 2.2, not of a permission; the text names the clipboard and Ctrl+V, as the
// blocked-injection text does, instead of a macOS settings path and ⌘V.
function platformCode(code, mac) {
  return !mac && code === 'accessibility-missing' ? 'inject-blocked' : code;
}

/** The main window's message key of a dictation error code. */
export function errorMessageKey(code, userAgent) {
  const mac = isMacPlatform(userAgent);
  if (!known(code)) return 'errors.other';
  const shown = platformCode(code, mac);
  return BY_PLATFORM.has(shown) ? `errors.${shown}.${mac ? 'mac' : 'windows'}` : `errors.${shown}`;
}

/** The overlay pill's short message key of a dictation error code. */
export function overlayErrorKey(code, userAgent) {
  const mac = isMacPlatform(userAgent);
  if (!known(code)) return 'overlay.errors.other';
  // Off macOS the desktop gave us no way to send keys (no XTest, no virtual
  // keyboard or remote-desktop portal, or its permission dialog refused).
  if (!mac && code === 'accessibility-missing') return 'overlay.errors.inject-no-keys';
  const shown = platformCode(code, mac);
  if (shown === 'inject-blocked') return `overlay.errors.inject-blocked.${mac ? 'mac' : 'windows'}`;
  return `overlay.errors.${shown}`;
}

/** "micSettings", "signIn" or null: what the user can do about a code. */
export function errorAction(code) {
  if (code === 'mic-permission-missing') return 'micSettings';
  if (code === 'signed-out') return 'signIn';
  return null;
}

/** The codes the main window's error card reports; the pill alone reports the rest. */
export const ERROR_CARD_CODES = Object.freeze(['mic-permission-missing', 'audio-capture', 'service-not-allowed', 'signed-out']);

export function raisesErrorCard(code) {
  return ERROR_CARD_CODES.includes(code);
}
