// Accelerator texts ("Ctrl+Alt+KeyA"): made from key events, shown as key caps.
import { isMacPlatform } from './platform.js';

const MODIFIER_KEYS = new Set(['Fn', 'FnLock', 'CapsLock']);
for (const base of ['Control', 'Alt', 'Shift', 'Meta', 'OS']) {
  for (const side of ['', 'Left', 'Right']) MODIFIER_KEYS.add(base + side);
}

/** True for the code of a modifier or lock key, which never ends a chord. */
export function isModifierCode(code) {
  return MODIFIER_KEYS.has(code);
}

/**
 * The chord of a key event: the held modifiers in the order Ctrl, Alt,
 * Shift, Super and the physical key code, joined by "+"; null for an event
 * without a code or on a modifier or lock key.
 */
export function chordText(event) {
  const code = event?.code;
  if (!code || isModifierCode(code)) return null;
  const parts = [];
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey) parts.push('Super');
  parts.push(code);
  return parts.join('+');
}

const MODIFIER_CAPS = {
  ctrl: ['⌃', 'Ctrl'],
  control: ['⌃', 'Ctrl'],
  alt: ['⌥', 'Alt'],
  option: ['⌥', 'Alt'],
  shift: ['⇧', 'Shift'],
  super: ['⌘', 'Win'],
  cmd: ['⌘', 'Win'],
  command: ['⌘', 'Win'],
};

const KEY_CAPS = {
  ArrowUp: '↑',
  ArrowDown: '↓',
  ArrowLeft: '←',
  ArrowRight: '→',
  Backquote: '`',
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
};

function keyCap(code) {
  let match;
  if ((match = /^Key([A-Z])$/.exec(code))) return match[1];
  if ((match = /^Digit(\d)$/.exec(code))) return match[1];
  if ((match = /^Numpad(\d)$/.exec(code))) return `Num ${match[1]}`;
  return Object.hasOwn(KEY_CAPS, code) ? KEY_CAPS[code] : code;
}

/**
 * The key caps of an accelerator, one text per cap. The parts stay a list:
 * a cap may itself hold a blank ("Num 5").
 */
export function acceleratorCaps(accelerator, userAgent) {
  const mac = isMacPlatform(userAgent);
  if (typeof accelerator !== 'string' || accelerator === '') return [];
  return accelerator.split('+').map((raw) => {
    const part = raw.trim();
    const name = part.toLowerCase();
    return Object.hasOwn(MODIFIER_CAPS, name) ? MODIFIER_CAPS[name][mac ? 0 : 1] : keyCap(part);
  });
}
