import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import Overlay from '../../src/pages/overlay/Overlay.vue';
import Ribbon from '../../src/runtime/components/Ribbon.vue';
import { createTranslator } from '../../src/runtime/strings.js';
import defaults from '../../src/strings/mn.json';
import { SHORTCUTS, VIEWS } from '../fixtures.js';
import { LINUX_UA, MAC_UA, advance, installBridge, removeBridge, settle, useUserAgent } from '../support/mock.js';

const t = createTranslator(defaults).t;
let bridge;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = installBridge({ shortcuts_get: { value: SHORTCUTS } });
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  removeBridge();
});

async function mountOverlay() {
  const wrapper = mount(Overlay, { global: { plugins: [createTranslator(defaults)] } });
  await settle();
  return wrapper;
}

async function send(view) {
  bridge.emit('session://overlay', view);
  await settle();
}

const status = (wrapper) => wrapper.find('.status-line').text();
const pill = (wrapper) => wrapper.find('.pill');

describe('overlay views', () => {
  it('shows "starting" before any event, with the mark, the idle wave and the Esc hint', async () => {
    const wrapper = await mountOverlay();
    expect(status(wrapper)).toBe(t('overlay.starting'));
    expect(pill(wrapper).attributes()).toMatchObject({ role: 'status', 'aria-live': 'polite', 'data-view': 'starting' });
    expect(wrapper.find('img.mark').attributes('src')).toBe('/voice-mark.svg');
    expect(wrapper.findComponent(Ribbon).props('tone')).toBe('idle');
    expect(wrapper.find('.esc').exists()).toBe(true);
    expect(bridge.subscribed().sort()).toEqual(['session://level', 'session://overlay', 'shortcuts://changed']);
  });

  const long = 'а'.repeat(20) + 'б'.repeat(37); // 57 units
  it.each([
    ['56 units whole', 'х'.repeat(56), 'х'.repeat(56)],
    ['57 units as a tail', long, `…${long.slice(1)}`],
    ['a surrogate pair counts as two units', `😀${'ц'.repeat(54)}`, `😀${'ц'.repeat(54)}`],
    ['empty', '', t('overlay.listening')],
  ])('listening text: %s', async (_, text, shown) => {
    const wrapper = await mountOverlay();
    await send(VIEWS.listening(text));
    expect(status(wrapper)).toBe(shown);
    expect(wrapper.find('.status').classes('bright')).toBe(text !== '');
  });

  // view, wave tone, icon, Esc hint
  it.each([
    [VIEWS.starting, 'idle', 'img.mark', true],
    [VIEWS.listening('сайн'), 'live', 'img.mark', true],
    [VIEWS.finalizing, 'busy', 'img.mark', false],
    [VIEWS.done, null, '.badge-done', false],
    [VIEWS.error('network'), null, '.badge-error', false],
  ])('%j: tone %s, icon %s, Esc hint %s', async (view, tone, icon, esc) => {
    const wrapper = await mountOverlay();
    await send(VIEWS.done); // leave "starting" first so every row is a change
    await send(view);
    await advance(400); // let leaving elements finish
    const ribbon = wrapper.findComponent(Ribbon);
    expect(ribbon.exists() ? ribbon.props('tone') : null).toBe(tone);
    expect(wrapper.find(icon).exists()).toBe(true);
    expect(wrapper.find('.esc').exists()).toBe(esc);
    expect(pill(wrapper).attributes('data-view')).toBe(view.view);
  });

  it.each([
    ['inject-blocked', MAC_UA, 'overlay.errors.inject-blocked.mac'],
    ['inject-blocked', LINUX_UA, 'overlay.errors.inject-blocked.windows'],
    ['accessibility-missing', LINUX_UA, 'overlay.errors.inject-no-keys'],
    ['signed-out', LINUX_UA, 'overlay.errors.signed-out'],
    ['other', LINUX_UA, 'overlay.errors.other'],
    ['never-heard-of', LINUX_UA, 'overlay.errors.other'],
  ])('error %s on %s shows %s', async (code, ua, key) => {
    useUserAgent(ua);
    const wrapper = await mountOverlay();
    await send(VIEWS.error(code));
    expect(status(wrapper)).toBe(t(key));
    expect(wrapper.find('.status').classes('two-lines')).toBe(true);
  });

  it('ignores a null view and junk; an equal view changes nothing', async () => {
    const wrapper = await mountOverlay();
    await send(VIEWS.listening('нэг'));
    const line = wrapper.find('.status-line').element;
    await send(null);
    await send({ view: 'dancing' });
    await send(VIEWS.listening('нэг'));
    expect(status(wrapper)).toBe('нэг');
    // The same element: a text update within one view does not replay the line's entry.
    await send(VIEWS.listening('нэг хоёр'));
    expect(wrapper.find('.status-line').element).toBe(line);
    expect(status(wrapper)).toBe('нэг хоёр');
  });

  it('keeps one wave across tones', async () => {
    const wrapper = await mountOverlay();
    const first = wrapper.findComponent(Ribbon).vm.$.uid;
    await send(VIEWS.listening(''));
    await send(VIEWS.finalizing);
    expect(wrapper.findComponent(Ribbon).vm.$.uid).toBe(first);
    expect(wrapper.findComponent(Ribbon).props('tone')).toBe('busy');
  });
});

describe('Esc hint', () => {
  const where = (source, escapeCancels) => ({ value: { ...SHORTCUTS, source, escapeCancels } });
  const hint = (wrapper) => wrapper.find('.esc').exists();

  // The hint promises that Escape cancels: only the running X11 tap grabs it.
  it.each([
    ['the X11 tap', true, where('x11', true)],
    ['the X11 tap not running', false, where('x11', false)],
    ['the portal', false, where('portal', false)],
    ['the launch commands (sway)', false, where('command', false)],
    ['an unreadable status', false, { value: null }],
    ['a refused status', false, { error: 'Command shortcuts_get not allowed by ACL' }],
  ])('with %s the hint shows: %s', async (_, shown, reply) => {
    bridge.reply('shortcuts_get', reply);
    const wrapper = await mountOverlay();
    expect(hint(wrapper)).toBe(shown);
    await send(VIEWS.listening('сайн'));
    expect(hint(wrapper)).toBe(shown);
  });

  it('follows "shortcuts://changed"; a change heard first outranks the reply', async () => {
    bridge.reply('shortcuts_get', { held: true });
    const wrapper = await mountOverlay();
    expect(hint(wrapper)).toBe(false);
    bridge.emit('shortcuts://changed', where('command', false).value);
    bridge.settle('shortcuts_get', where('x11', true));
    await settle();
    expect(hint(wrapper)).toBe(false);
    bridge.emit('shortcuts://changed', where('x11', true).value);
    await settle();
    expect(hint(wrapper)).toBe(true);
  });
});

describe('processing seconds', () => {
  it.each([
    [2900, 'overlay.finalizing', undefined],
    [3000, 'overlay.finalizingFor', 3],
    [9999, 'overlay.finalizingFor', 9],
    [10000, 'overlay.finalizingSlow', 10],
  ])('after %d ms shows %s', async (ms, key, s) => {
    const wrapper = await mountOverlay();
    await send(VIEWS.finalizing);
    await advance(ms);
    expect(status(wrapper)).toBe(t(key, { s }));
  });

  it('a repeated "finalizing" keeps the count; one after "done" starts again', async () => {
    const wrapper = await mountOverlay();
    await send(VIEWS.finalizing);
    await advance(4000);
    await send(VIEWS.finalizing);
    await advance(1000);
    expect(status(wrapper)).toBe(t('overlay.finalizingFor', { s: 5 }));
    await send(VIEWS.done);
    await send(VIEWS.finalizing);
    expect(status(wrapper)).toBe(t('overlay.finalizing'));
    await advance(3000);
    expect(status(wrapper)).toBe(t('overlay.finalizingFor', { s: 3 }));
  });

  it('stops the timer when the view changes and when the page goes away', async () => {
    const set = vi.spyOn(globalThis, 'setInterval');
    const clear = vi.spyOn(globalThis, 'clearInterval');
    const wrapper = await mountOverlay();
    await send(VIEWS.finalizing);
    await send(VIEWS.done);
    expect(clear.mock.calls.map(([id]) => id)).toEqual([set.mock.results[0].value]);
    await send(VIEWS.finalizing);
    wrapper.unmount();
    expect(clear.mock.calls.map(([id]) => id)).toEqual(set.mock.results.map((r) => r.value));
    expect(set).toHaveBeenCalledTimes(2);
    expect(bridge.subscribed()).toEqual([]);
  });
});

describe('level', () => {
  it('follows "session://level" while listening and resets on leaving it', async () => {
    const wrapper = await mountOverlay();
    await send(VIEWS.listening(''));
    bridge.emit('session://level', 0.043);
    await settle();
    expect(pill(wrapper).attributes('data-level')).toBe('0.500');
    expect(wrapper.findComponent(Ribbon).props('level')).toBeCloseTo(0.5, 9);
    await send(VIEWS.finalizing);
    expect(pill(wrapper).attributes('data-level')).toBe('0.000');
  });

  it.each([
    ['starting', VIEWS.starting],
    ['finalizing', VIEWS.finalizing],
  ])('a level in "%s" changes nothing visible', async (_, view) => {
    const wrapper = await mountOverlay();
    await send(VIEWS.done);
    await send(view);
    const before = wrapper.html();
    bridge.emit('session://level', 0.16);
    await settle();
    // Only the live rules read the level; the busy and idle waves ignore it.
    expect(wrapper.html().replace(/data-level="[^"]*"/g, '')).toBe(before.replace(/data-level="[^"]*"/g, ''));
  });

  it.each([null, 'loud', Number.NaN])('a level of %j is silence', async (raw) => {
    const wrapper = await mountOverlay();
    await send(VIEWS.listening(''));
    bridge.emit('session://level', 0.16);
    bridge.emit('session://level', raw);
    await settle();
    expect(pill(wrapper).attributes('data-level')).toBe('0.000');
  });
});
