import { describe, expect, it } from 'vitest';
import ShortcutField from '../../src/pages/main/settings/ShortcutField.vue';
import { SHORTCUTS } from '../fixtures.js';
import { t, useView } from '../support/main-page.js';
import { LINUX_UA, MAC_UA, settle, useUserAgent } from '../support/mock.js';

const view = useView(ShortcutField);

const BASIC = { action: 'basic', label: 'Ярьж бичих', binding: SHORTCUTS.basic };

function commands(overrides = {}) {
  return { shortcuts_pause: { value: null }, shortcut_set: { value: SHORTCUTS }, ...overrides };
}

const pauses = (bridge) => bridge.calls.filter((c) => c.invoke === 'shortcuts_pause').map((c) => c.args.paused);
const sets = (bridge) => bridge.calls.filter((c) => c.invoke === 'shortcut_set').map((c) => c.args);
const recording = () => view.wrapper.find('.recording').exists();

const MODS = { Control: 'ctrlKey', Alt: 'altKey', Shift: 'shiftKey', Meta: 'metaKey' };

/** Key events as a keyboard sends them: each modifier's own flag is set while it is down. */
function keyboard() {
  const held = new Set();
  const flags = () => Object.fromEntries(Object.values(MODS).map((flag) => [flag, [...held].some((m) => MODS[m] === flag)]));
  const send = (type, code) => {
    const event = new KeyboardEvent(type, { code, key: code, bubbles: true, cancelable: true, ...flags() });
    document.body.dispatchEvent(event);
    return event;
  };
  const base = (code) => code.replace(/(Left|Right)$/, '');
  return {
    down(code) {
      if (MODS[base(code)]) held.add(base(code));
      return send('keydown', code);
    },
    up(code) {
      const event = send('keyup', code);
      held.delete(base(code));
      return event;
    },
  };
}

function removeField() {
  view.wrapper.unmount();
  view.wrapper = null;
}

async function startRecording() {
  await view.wrapper.find('.change').trigger('click');
  await settle();
}

describe('recording', () => {
  // keys: "+x" is a key-down, "-x" a key-up.
  it.each([
    ['Ctrl and Alt held, one released', ['+ControlLeft', '+AltLeft', '-AltLeft'], 'Ctrl+Alt'],
    ['Ctrl, Alt, then A', ['+ControlLeft', '+AltRight', '+KeyA'], 'Ctrl+Alt+KeyA'],
    ['Shift and Super released', ['+ShiftLeft', '+MetaLeft', '-MetaLeft'], 'Shift+Super'],
    ['A alone', ['+KeyA'], 'KeyA'],
    ['Escape with Ctrl held', ['+ControlLeft', '+Escape'], 'Ctrl+Escape'],
  ])('%s gives %s', async (_, keys, accelerator) => {
    const bridge = await view.start(commands(), BASIC);
    await startRecording();
    expect(pauses(bridge)).toEqual([true]);
    expect(recording()).toBe(true);
    const kb = keyboard();
    for (const key of keys) (key[0] === '+' ? kb.down : kb.up)(key.slice(1));
    await settle();
    expect(sets(bridge)).toEqual([{ action: 'basic', accelerator }]);
    expect(recording()).toBe(false);
    // Accepted: the native side lifts the pause itself.
    expect(pauses(bridge)).toEqual([true]);
  });

  it('Ctrl alone released gives nothing and recording goes on', async () => {
    const bridge = await view.start(commands(), BASIC);
    await startRecording();
    const kb = keyboard();
    kb.down('ControlLeft');
    kb.up('ControlLeft');
    await settle();
    expect(sets(bridge)).toEqual([]);
    expect(recording()).toBe(true);
  });

  it.each([
    ['needs-modifier', 'settings.shortcutErrors.needs-modifier'],
    ['reserved', 'settings.shortcutErrors.reserved'],
    ['duplicate', 'settings.shortcutErrors.duplicate'],
    // A failed save is not a refused chord.
    ['attempt to write a readonly database', 'settings.failed'],
  ])('a refusal with %j shows its text and resumes the shortcuts', async (code, key) => {
    const bridge = await view.start(commands({ shortcut_set: { error: code } }), { ...BASIC, action: 'ai' });
    await startRecording();
    keyboard().down('KeyA');
    await settle();
    expect(view.wrapper.find('[role="alert"]').text()).toBe(t(key));
    expect(pauses(bridge)).toEqual([true, false]);
    // A new recording starts without the earlier error.
    await startRecording();
    expect(view.wrapper.text()).toContain(t('settings.shortcutRecordingHelp'));
    expect(view.wrapper.find('[role="alert"]').exists()).toBe(false);
  });

  it('a chord without Ctrl, Alt or Super is refused in the names of a Linux keyboard', async () => {
    useUserAgent(LINUX_UA);
    await view.start(commands({ shortcut_set: { error: 'needs-modifier' } }), BASIC);
    await startRecording();
    keyboard().down('KeyA');
    await settle();
    const refusal = view.wrapper.find('[role="alert"]').text();
    for (const name of ['Ctrl', 'Alt', 'Super']) expect(refusal).toContain(name);
    expect(refusal).not.toMatch(/Win\b|Mac|⌘|⌃|⌥/);
  });

  it('captures every key first: default prevented, later listeners see nothing', async () => {
    await view.start(commands(), BASIC);
    await startRecording();
    const seen = [];
    window.addEventListener('keydown', () => seen.push('window'), true);
    document.body.addEventListener('keydown', () => seen.push('body'));
    const event = keyboard().down('ControlLeft');
    expect(event.defaultPrevented).toBe(true);
    expect(seen).toEqual([]);
  });

  it.each([
    ['Escape alone', () => keyboard().down('Escape')],
    ['loss of window focus', () => window.dispatchEvent(new Event('blur'))],
    ['"settings.cancel"', () => view.wrapper.find('.cancel').trigger('click')],
    ['removal', () => removeField()],
  ])('%s cancels and resumes the shortcuts', async (_, cancel) => {
    const bridge = await view.start(commands(), BASIC);
    await startRecording();
    await cancel();
    await settle();
    expect(pauses(bridge)).toEqual([true, false]);
    expect(sets(bridge)).toEqual([]);
    if (view.wrapper) expect(recording()).toBe(false);
    // No listener is left behind.
    expect(keyboard().down('KeyA').defaultPrevented).toBe(false);
  });

  it('a failing pause leaves the field as it was', async () => {
    const bridge = await view.start(commands({ shortcuts_pause: { error: 'not available' } }), BASIC);
    await startRecording();
    expect(recording()).toBe(false);
    expect(keyboard().down('KeyA').defaultPrevented).toBe(false);
    expect(pauses(bridge)).toEqual([true]);
  });

  it.each([
    ['the field is removed', () => removeField()],
    ['the window loses focus', () => window.dispatchEvent(new Event('blur'))],
  ])('a pause reply that comes after %s starts nothing and resumes', async (_, cancel) => {
    const bridge = await view.start(commands({ shortcuts_pause: { held: true } }), BASIC);
    await view.wrapper.find('.change').trigger('click');
    await cancel();
    bridge.settle('shortcuts_pause', { value: null });
    await settle();
    expect(pauses(bridge)).toEqual([true, false]);
    expect(keyboard().down('KeyA').defaultPrevented).toBe(false);
    if (view.wrapper) expect(recording()).toBe(false);
  });

  it('a second press while the pause is on its way asks once', async () => {
    const bridge = await view.start(commands({ shortcuts_pause: { held: true } }), BASIC);
    await view.wrapper.find('.change').trigger('click');
    await view.wrapper.find('.change').trigger('click');
    bridge.settle('shortcuts_pause', { value: null });
    await settle();
    expect(pauses(bridge)).toEqual([true]);
    expect(recording()).toBe(true);
  });
});

describe('what the field shows', () => {
  it.each([
    [LINUX_UA, 'basic', 'Ctrl+Alt', false],
    [LINUX_UA, 'basic', 'Alt+Space', true],
    [LINUX_UA, 'ai', 'Ctrl+Alt+KeyA', false],
    [LINUX_UA, 'ai', 'Ctrl+Alt', true],
    [MAC_UA, 'basic', 'Ctrl+Alt', false],
  ])('%#: reset for %s at %s shown: %s', async (ua, action, accelerator, shown) => {
    useUserAgent(ua);
    const bridge = await view.start(commands(), { action, label: 'x', binding: { accelerator, registered: true } });
    expect(view.wrapper.find('.reset').exists()).toBe(shown);
    if (shown) {
      await view.wrapper.find('.reset').trigger('click');
      await settle();
      expect(sets(bridge)).toEqual([{ action, accelerator: action === 'basic' ? 'Ctrl+Alt' : 'Ctrl+Alt+KeyA' }]);
      expect(pauses(bridge)).toEqual([]);
    }
  });

  it.each([
    [LINUX_UA, 'settings.shortcutInactive.windows'],
    [MAC_UA, 'settings.shortcutInactive.mac'],
  ])('an unregistered binding warns by platform (%#)', async (ua, key) => {
    useUserAgent(ua);
    await view.start(commands(), { ...BASIC, binding: { accelerator: 'Ctrl+Alt', registered: false } });
    expect(view.wrapper.find('.inactive').text()).toBe(t(key));
    await startRecording();
    expect(view.wrapper.find('.inactive').exists()).toBe(false);
  });

  // Without a portal the desktop's own bindings of the launch commands are the shortcuts.
  it.each([
    ['basic', 'portal', 'settings.shortcutInactive.portal'],
    ['basic', 'command', 'settings.shortcutInactive.command'],
    ['ai', 'command', 'settings.shortcutInactive.commandAi'],
  ])('an unregistered %s binding where the source is %s says what to bind', async (action, source, key) => {
    useUserAgent(LINUX_UA);
    await view.start(commands(), { action, label: 'x', source, binding: { accelerator: 'Ctrl+Alt+Space', registered: false } });
    expect(view.wrapper.find('.inactive').text()).toBe(t(key));
  });

  it('follows the binding it is given', async () => {
    await view.start(commands(), BASIC);
    await view.wrapper.setProps({ binding: { accelerator: 'Ctrl+Shift+KeyS', registered: true } });
    expect(view.wrapper.findAll('.kbd').map((k) => k.text())).toEqual(['Ctrl', 'Shift', 'S']);
  });
});
