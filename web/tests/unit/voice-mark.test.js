import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  BRAND_MARK_PATH,
  ShortcutRecorder,
  acceleratorCaps,
  chordText,
  defaultBinding,
  errorAction,
  errorMessageKey,
  isMacPlatform,
  languageName,
  LANGUAGES,
  overlayErrorKey,
  raisesErrorCard,
  shortcutErrorKey,
  shortcutSuggestions,
  startPageKeyForwarding,
  suggestionKey,
} from '../../src/voice-mark/index.js';
import defaults from '../../src/strings/mn.json';
import { textAt } from '../../src/runtime/strings.js';
import { installBridge, LINUX_UA, MAC_UA, removeBridge, settle } from '../support/mock.js';
import { SHORTCUTS } from '../fixtures.js';

afterEach(() => {
  removeBridge();
  vi.restoreAllMocks();
});

describe('loading the module', () => {
  it('calls and subscribes nothing', async () => {
    vi.resetModules();
    const bridge = installBridge({});
    await import('../../src/voice-mark/index.js?fresh');
    await settle();
    expect(bridge.calls).toEqual([]);
  });
});

describe('platform', () => {
  it('serves the brand mark from the root', () => {
    expect(BRAND_MARK_PATH).toBe('/voice-mark.svg');
  });

  it.each([
    ['Linux WebKitGTK', LINUX_UA, false],
    ['macOS WebKit', MAC_UA, true],
    ['Windows', 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', false],
    ['lower-case mac only', 'Mozilla/5.0 (X11; machine) AppleWebKit', false],
    ['empty', '', false],
  ])('the platform test on %s is %s', (_, userAgent, mac) => {
    expect(isMacPlatform(userAgent)).toBe(mac);
  });
});

describe('error codes', () => {
  // code, main key on Mac, main key on Linux, overlay key on Mac, overlay key on Linux, action, raises the card
  const CASES = [
    [
      'mic-permission-missing',
      'errors.mic-permission-missing.mac',
      'errors.mic-permission-missing.windows',
      'overlay.errors.mic-permission-missing',
      'overlay.errors.mic-permission-missing',
      'micSettings',
      true,
    ],
    [
      'inject-blocked',
      'errors.inject-blocked.mac',
      'errors.inject-blocked.windows',
      'overlay.errors.inject-blocked.mac',
      'overlay.errors.inject-blocked.windows',
      null,
      false,
    ],
    [
      'accessibility-missing',
      'errors.accessibility-missing',
      'errors.inject-blocked.windows',
      'overlay.errors.accessibility-missing',
      'overlay.errors.inject-no-keys',
      null,
      false,
    ],
    ['signed-out', 'errors.signed-out', 'errors.signed-out', 'overlay.errors.signed-out', 'overlay.errors.signed-out', 'signIn', true],
    [
      'audio-capture',
      'errors.audio-capture',
      'errors.audio-capture',
      'overlay.errors.audio-capture',
      'overlay.errors.audio-capture',
      null,
      true,
    ],
    [
      'service-not-allowed',
      'errors.service-not-allowed',
      'errors.service-not-allowed',
      'overlay.errors.service-not-allowed',
      'overlay.errors.service-not-allowed',
      null,
      true,
    ],
    [
      'engine-unavailable',
      'errors.engine-unavailable',
      'errors.engine-unavailable',
      'overlay.errors.engine-unavailable',
      'overlay.errors.engine-unavailable',
      null,
      false,
    ],
    ['network', 'errors.network', 'errors.network', 'overlay.errors.network', 'overlay.errors.network', null, false],
    ['no-speech', 'errors.no-speech', 'errors.no-speech', 'overlay.errors.no-speech', 'overlay.errors.no-speech', null, false],
    [
      'rate-limited',
      'errors.rate-limited',
      'errors.rate-limited',
      'overlay.errors.rate-limited',
      'overlay.errors.rate-limited',
      null,
      false,
    ],
    ['other', 'errors.other', 'errors.other', 'overlay.errors.other', 'overlay.errors.other', null, false],
    ['something-new', 'errors.other', 'errors.other', 'overlay.errors.other', 'overlay.errors.other', null, false],
    ['constructor', 'errors.other', 'errors.other', 'overlay.errors.other', 'overlay.errors.other', null, false],
  ];

  it.each(CASES)('%s', (code, macKey, linuxKey, macOverlay, linuxOverlay, action, card) => {
    expect([errorMessageKey(code, MAC_UA), errorMessageKey(code, LINUX_UA)]).toEqual([macKey, linuxKey]);
    expect([overlayErrorKey(code, MAC_UA), overlayErrorKey(code, LINUX_UA)]).toEqual([macOverlay, linuxOverlay]);
    expect(errorAction(code)).toBe(action);
    expect(raisesErrorCard(code)).toBe(card);
  });

  it('every key it gives has a default text', () => {
    const keys = CASES.flatMap(([code]) => [MAC_UA, LINUX_UA].flatMap((ua) => [errorMessageKey(code, ua), overlayErrorKey(code, ua)]));
    expect(keys.filter((key) => typeof textAt(defaults, key) !== 'string')).toEqual([]);
  });
});

describe('accelerators', () => {
  const key = (code, mods = {}) => ({ code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });

  it.each([
    ['A with Ctrl and Alt', key('KeyA', { ctrlKey: true, altKey: true }), 'Ctrl+Alt+KeyA'],
    ['Space with Alt', key('Space', { altKey: true }), 'Alt+Space'],
    ['A alone', key('KeyA'), 'KeyA'],
    ['all modifiers in order', key('F5', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }), 'Ctrl+Alt+Shift+Super+F5'],
    ['Escape with Ctrl', key('Escape', { ctrlKey: true }), 'Ctrl+Escape'],
    ['Control on its own', key('ControlLeft', { ctrlKey: true }), null],
    ['Meta', key('MetaRight', { metaKey: true }), null],
    ['OS', key('OSLeft'), null],
    ['CapsLock', key('CapsLock'), null],
    ['Fn', key('Fn'), null],
    ['no code', key(''), null],
  ])('chord text of %s', (_, event, text) => {
    expect(chordText(event)).toBe(text);
  });

  it.each([
    ['Ctrl+Alt+KeyA', ['⌃', '⌥', 'A'], ['Ctrl', 'Alt', 'A']],
    ['Alt+Space', ['⌥', 'Space'], ['Alt', 'Space']],
    ['Ctrl+Numpad5', ['⌃', 'Num 5'], ['Ctrl', 'Num 5']],
    ['control + option + Digit1', ['⌃', '⌥', '1'], ['Ctrl', 'Alt', '1']],
    ['Shift+Super+ArrowUp', ['⇧', '⌘', '↑'], ['Shift', 'Win', '↑']],
    ['Cmd+Command+Backslash', ['⌘', '⌘', '\\'], ['Win', 'Win', '\\']],
    ['Ctrl+Quote+Slash+Backquote', ['⌃', "'", '/', '`'], ['Ctrl', "'", '/', '`']],
    ['F5', ['F5'], ['F5']],
    ['', [], []],
  ])('%j shows as caps', (accelerator, mac, linux) => {
    expect(acceleratorCaps(accelerator, MAC_UA)).toEqual(mac);
    expect(acceleratorCaps(accelerator, LINUX_UA)).toEqual(linux);
  });
});

describe('shortcuts', () => {
  it.each([
    [MAC_UA, 'Ctrl+Alt', ['Ctrl+Alt', 'Alt+Space', 'Ctrl+Alt+Space']],
    [LINUX_UA, 'Ctrl+Alt', ['Ctrl+Alt', 'Ctrl+Alt+Space', 'Ctrl+Space']],
  ])('defaults and suggestions on %s', (ua, basic, suggestions) => {
    expect(defaultBinding('basic', ua)).toBe(basic);
    expect(defaultBinding('ai', ua)).toBe('Ctrl+Alt+KeyA');
    expect(shortcutSuggestions(ua)).toEqual(suggestions);
    // The recommended suggestion is the binding of a fresh installation.
    expect(shortcutSuggestions(ua)[0]).toBe(basic);
    for (const suggestion of suggestions) expect(textAt(defaults, suggestionKey(suggestion))).toEqual(expect.any(String));
  });

  it.each([
    ['Ctrl+Alt', 'onboarding.shortcutChoice.ctrlAlt'],
    ['Alt+Space', 'onboarding.shortcutChoice.altSpace'],
    ['Ctrl+Alt+Space', 'onboarding.shortcutChoice.ctrlAltSpace'],
    ['Ctrl+Space', 'onboarding.shortcutChoice.ctrlSpace'],
  ])('suggestion %s is described by %s', (accelerator, key) => {
    expect(suggestionKey(accelerator)).toBe(key);
  });

  it.each([
    ['needs-modifier', 'settings.shortcutErrors.needs-modifier'],
    ['duplicate', 'settings.shortcutErrors.duplicate'],
    ['invalid', 'settings.shortcutErrors.invalid'],
    ['database task failed', 'settings.failed'],
    [undefined, 'settings.failed'],
  ])('refusal %j reads %s', (code, key) => {
    expect(shortcutErrorKey(code)).toBe(key);
  });
});

describe('ShortcutRecorder', () => {
  const down = (code, mods = {}) => ({ type: 'down', code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods });
  const up = (code) => ({ type: 'up', code });

  function record(events) {
    const recorder = new ShortcutRecorder();
    return events.map((event) => (event.type === 'down' ? recorder.keyDown(event) : recorder.keyUp(event)));
  }

  it.each([
    [
      'Ctrl and Alt held, one released',
      [down('ControlLeft', { ctrlKey: true }), down('AltLeft', { ctrlKey: true, altKey: true }), up('AltLeft')],
      [null, null, 'Ctrl+Alt'],
    ],
    ['Ctrl alone released', [down('ControlLeft', { ctrlKey: true }), up('ControlLeft')], [null, null]],
    [
      'Ctrl and Alt held, then A',
      [
        down('ControlLeft', { ctrlKey: true }),
        down('AltRight', { ctrlKey: true, altKey: true }),
        down('KeyA', { ctrlKey: true, altKey: true }),
      ],
      [null, null, 'Ctrl+Alt+KeyA'],
    ],
    ['A alone', [down('KeyA')], ['KeyA']],
    ['Escape with Ctrl', [down('ControlLeft', { ctrlKey: true }), down('Escape', { ctrlKey: true })], [null, 'Ctrl+Escape']],
    // A key whose flag the event leaves out still counts as held.
    ['Meta without its flag', [down('MetaLeft'), down('ShiftLeft'), up('ShiftLeft')], [null, null, 'Shift+Super']],
    [
      'a chord clears what was held',
      [down('ControlLeft', { ctrlKey: true }), down('KeyB', { ctrlKey: true }), up('ControlLeft')],
      [null, 'Ctrl+KeyB', null],
    ],
  ])('%s', (_, events, results) => {
    expect(record(events)).toEqual(results);
  });

  it('reset forgets the held modifiers', () => {
    const recorder = new ShortcutRecorder();
    recorder.keyDown(down('ControlLeft', { ctrlKey: true }));
    recorder.keyDown(down('AltLeft', { altKey: true }));
    recorder.reset();
    expect(recorder.keyUp(up('AltLeft'))).toBeNull();
  });
});

describe('languages', () => {
  it('lists the 47 built-in tags with Mongolian first', () => {
    expect(LANGUAGES).toHaveLength(47);
    expect(LANGUAGES[0]).toEqual({ code: 'mn-MN', name: 'Монгол' });
    expect(new Set(LANGUAGES.map((l) => l.code)).size).toBe(47);
  });

  it.each([
    ['mn-MN', 'Монгол'],
    ['sw-KE', 'Kiswahili'],
    ['xx-YY', 'xx-YY'],
  ])('the name of %s is %s', (code, name) => {
    expect(languageName(code)).toBe(name);
  });
});

describe('page-key forwarding', () => {
  function keyEvent(type, init) {
    return new KeyboardEvent(type, { bubbles: true, cancelable: true, ...init });
  }

  it('makes no call at all on macOS', async () => {
    const bridge = installBridge({ shortcuts_get: { value: SHORTCUTS } });
    const target = new EventTarget();
    startPageKeyForwarding({ target, doc: { hasFocus: () => true }, userAgent: MAC_UA });
    target.dispatchEvent(keyEvent('keydown', { code: 'KeyA', keyCode: 65 }));
    await settle();
    expect(bridge.calls).toEqual([]);
  });

  it('forwards keys and focus, and suppresses the current shortcuts', async () => {
    const bridge = installBridge({
      shortcuts_get: { value: SHORTCUTS },
      shortcuts_page_key: { error: 'not available' },
      shortcuts_page_focus: { value: null },
    });
    const target = new EventTarget();
    startPageKeyForwarding({ target, doc: { hasFocus: () => true }, userAgent: LINUX_UA });
    await settle();

    const chord = keyEvent('keydown', { code: 'KeyA', keyCode: 65, ctrlKey: true, altKey: true });
    target.dispatchEvent(chord);
    const plain = keyEvent('keydown', { code: 'KeyB', keyCode: 66 });
    target.dispatchEvent(plain);
    target.dispatchEvent(keyEvent('keydown', { code: 'KeyB', keyCode: 66, repeat: true }));
    target.dispatchEvent(keyEvent('keyup', { code: 'KeyB', keyCode: 66, shiftKey: true }));
    target.dispatchEvent(new Event('blur'));
    await settle();
    expect([chord.defaultPrevented, plain.defaultPrevented]).toEqual([true, false]);
    expect(bridge.calls.filter((c) => c.invoke !== 'shortcuts_get')).toEqual([
      { invoke: 'shortcuts_page_focus', args: { focused: true } },
      { listen: 'shortcuts://changed' },
      { invoke: 'shortcuts_page_key', args: { key: { vk: 65, down: true, ctrl: true, alt: true, shift: false, meta: false } } },
      { invoke: 'shortcuts_page_key', args: { key: { vk: 66, down: true, ctrl: false, alt: false, shift: false, meta: false } } },
      { invoke: 'shortcuts_page_key', args: { key: { vk: 66, down: false, ctrl: false, alt: false, shift: true, meta: false } } },
      { invoke: 'shortcuts_page_focus', args: { focused: false } },
    ]);

    // A changed binding is suppressed from then on; the replaced one no longer is.
    bridge.emit('shortcuts://changed', {
      basic: { accelerator: 'Alt+Space', registered: true },
      ai: { accelerator: 'Ctrl+KeyQ', registered: true },
    });
    const old = keyEvent('keydown', { code: 'KeyA', keyCode: 65, ctrlKey: true, altKey: true });
    const now = keyEvent('keydown', { code: 'Space', keyCode: 32, altKey: true });
    target.dispatchEvent(old);
    target.dispatchEvent(now);
    expect([old.defaultPrevented, now.defaultPrevented]).toEqual([false, true]);
    const other = keyEvent('keydown', { code: 'Space', keyCode: 32, ctrlKey: true });
    target.dispatchEvent(other);
    expect(other.defaultPrevented).toBe(false);
  });
});
