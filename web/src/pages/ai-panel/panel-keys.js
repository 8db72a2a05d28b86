// What the panel's keys and hints are, apart from the component.

import { allowedValues, DEFAULT_SETTINGS } from '../main/settings/schema.js';

/** The letters of the E key: Latin, and Mongolian or Russian Cyrillic. */
export const EDIT_KEYS = new Set(['e', 'E', 'у', 'У']);

/**
 * The action of a key press outside the edit box: { kind, operation? } or
 * null. Operation hotkeys come before Tab, the arrows, the edit letters and
 * Enter; Escape and 0 always keep their meaning.
 */
export function keyAction(key, operations) {
  if (key === 'Escape') return { kind: 'close' };
  if (key === '0') return { kind: 'original' };
  const operation = operations.find((op) => op.hotkey != null && op.hotkey === key);
  if (operation) return { kind: 'generate', operation: operation.id };
  if (key === 'Tab') return { kind: 'tone' };
  if (key === 'ArrowLeft') return { kind: 'previous' };
  if (key === 'ArrowRight') return { kind: 'next' };
  if (EDIT_KEYS.has(key)) return { kind: 'edit' };
  if (key === 'Enter') return { kind: 'insert' };
  return null;
}

const EDITING_HINTS = ['saveEdit', 'cancelEdit'];
const ERROR_HINTS = ['retry', 'original', 'close'];
const HINTS = ['insert', 'pick', 'nav', 'edit', 'original', 'close'];

/** The footer's hint keys for the panel's state. */
export function footerHints({ editing, selected }) {
  const names = editing ? EDITING_HINTS : selected?.error ? ERROR_HINTS : HINTS;
  return names.map((name) => `aiPanel.keys.${name}`);
}

/** A hint's text split at its first space: { keys, label }; no space means all keys. */
export function splitHint(text) {
  const space = text.indexOf(' ');
  return space < 0 ? { keys: text, label: '' } : { keys: text.slice(0, space), label: text.slice(space + 1) };
}

/** The tones of a rewrite, in the settings' order, and the one a new installation starts with. */
export const TONES = Object.freeze([...allowedValues('aiTone')]);
export const DEFAULT_TONE = DEFAULT_SETTINGS.aiTone;

/** The tone after Tab: the next one, round; anything unknown to the default. */
export function nextTone(tone) {
  const index = TONES.indexOf(tone);
  return index < 0 ? DEFAULT_TONE : TONES[(index + 1) % TONES.length];
}
