// Shortcut defaults, error codes, onboarding suggestions and the recorder
// that turns key events into an accelerator text.
import { chordText } from './accelerators.js';
import { isMacPlatform } from './platform.js';
import { DEFAULT_SETTINGS } from '../pages/main/settings/schema.js';

// Off macOS the program's own default bindings are the settings' defaults as
// well, so a fresh installation shows its binding as the default and the
// recommended suggestion is the one already in use.
const SETTINGS_BINDINGS = Object.freeze({ basic: DEFAULT_SETTINGS.basicShortcut, ai: DEFAULT_SETTINGS.aiShortcut });
export const DEFAULT_BINDINGS = Object.freeze({ mac: SETTINGS_BINDINGS, windows: SETTINGS_BINDINGS });

// Where the desktop binds the shortcuts (a Wayland session: shortcut status
// source "portal" or "command"), modifiers alone cannot be bound.
const KEYED_BASIC = 'Ctrl+Alt+Space';

/** Whether the shortcut status comes from a desktop that binds keyed chords only. */
export function needsKeyedShortcuts(status) {
  return status?.source === 'portal' || status?.source === 'command';
}

/** The binding of `action` ("basic" or "ai") on a fresh installation. */
export function defaultBinding(action, userAgent, keyed = false) {
  if (keyed && action === 'basic') return KEYED_BASIC;
  return DEFAULT_BINDINGS[isMacPlatform(userAgent) ? 'mac' : 'windows'][action];
}

export const SHORTCUT_ERROR_CODES = Object.freeze(['invalid', 'needs-modifier', 'needs-two', 'reserved', 'duplicate', 'needs-key']);

/**
 * The text key of a failed shortcut change. Only the shortcut codes speak of
 * the chord; any other rejection (the store's error text when the save failed)
 * says nothing about it, so it reads as a change that could not be saved.
 */
export function shortcutErrorKey(code) {
  return SHORTCUT_ERROR_CODES.includes(code) ? `settings.shortcutErrors.${code}` : 'settings.failed';
}

const SUGGESTIONS = Object.freeze({
  mac: Object.freeze(['Ctrl+Alt', 'Alt+Space', 'Ctrl+Alt+Space']),
  windows: Object.freeze(['Ctrl+Alt', 'Ctrl+Alt+Space', 'Ctrl+Space']),
});

/** The shortcuts onboarding offers, the recommended one first; only keyed chords where `keyed`. */
export function shortcutSuggestions(userAgent, keyed = false) {
  const all = SUGGESTIONS[isMacPlatform(userAgent) ? 'mac' : 'windows'];
  return keyed ? all.filter((accelerator) => /\+(Key|Space|Digit|F\d)/.test(accelerator)) : all;
}

/** "onboarding.shortcutChoice." and the suggestion in lower camel case ("ctrlAltSpace"). */
export function suggestionKey(accelerator) {
  const name = accelerator.replace(/\+(.)/g, (_, letter) => letter.toUpperCase());
  return `onboarding.shortcutChoice.${name.charAt(0).toLowerCase()}${name.slice(1)}`;
}

const FLAG_OF_KEY = { Control: 'ctrl', Alt: 'alt', Shift: 'shift', Meta: 'super', OS: 'super' };
const FLAG_ORDER = [
  ['ctrl', 'Ctrl'],
  ['alt', 'Alt'],
  ['shift', 'Shift'],
  ['super', 'Super'],
];

/**
 * Records one shortcut from key events: a key-down of a non-modifier key
 * gives its chord at once; releasing a held combination of two or more
 * modifiers gives the modifiers alone ("Ctrl+Alt").
 */
export class ShortcutRecorder {
  #held = { ctrl: false, alt: false, shift: false, super: false };

  keyDown(event) {
    const chord = chordText(event);
    if (chord !== null) {
      this.reset();
      return chord;
    }
    const own = FLAG_OF_KEY[String(event.code ?? '').replace(/(Left|Right)$/, '')];
    const reported = { ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, super: event.metaKey };
    for (const [flag] of FLAG_ORDER) {
      this.#held[flag] = this.#held[flag] || Boolean(reported[flag]) || own === flag;
    }
    return null;
  }

  keyUp() {
    const names = FLAG_ORDER.filter(([flag]) => this.#held[flag]).map(([, name]) => name);
    this.reset();
    return names.length >= 2 ? names.join('+') : null;
  }

  reset() {
    for (const [flag] of FLAG_ORDER) this.#held[flag] = false;
  }
}
