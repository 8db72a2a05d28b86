import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h, nextTick } from 'vue';
import { mount } from '@vue/test-utils';
import { createTranslator, deepMerge, loadServerStrings, textAt } from '../../src/runtime/strings.js';

const DEFAULTS = Object.freeze({
  tray: { open: 'Нээх', updateReady: 'Шинэчлэх ({version})' },
  overlay: {
    finalizingFor: 'Боловсруулж байна… {s} с',
    errors: { 'inject-blocked': { mac: 'mac text', windows: 'other text' } },
  },
  history: { sync: { synced: '' } },
});

describe('translator lookup', () => {
  const { t } = createTranslator(DEFAULTS);
  it.each([
    ['a text', 'tray.open', undefined, 'Нээх'],
    ['a placeholder filled', 'tray.updateReady', { version: '0.4.0' }, 'Шинэчлэх (0.4.0)'],
    ['a number filled', 'overlay.finalizingFor', { s: 12 }, 'Боловсруулж байна… 12 с'],
    ['a placeholder without parameter kept', 'tray.updateReady', {}, 'Шинэчлэх ({version})'],
    ['an empty text stays empty', 'history.sync.synced', undefined, ''],
    ['a missing key shows the key', 'tray.nothing', undefined, 'tray.nothing'],
    ['a group shows its key', 'tray', undefined, 'tray'],
    ['a platform group shows its key', 'overlay.errors.inject-blocked', undefined, 'overlay.errors.inject-blocked'],
    ['a path through a text shows the key', 'tray.open.more', undefined, 'tray.open.more'],
    ['an inherited name is not a key', 'tray.constructor', undefined, 'tray.constructor'],
    ['the empty key shows itself', '', undefined, ''],
  ])('%s', (_, key, params, expected) => {
    expect(t(key, params)).toBe(expected);
  });

  it('reads texts only', () => {
    expect(textAt({ a: { b: 3 } }, 'a.b')).toBeUndefined();
    expect(textAt({ a: { b: null } }, 'a.b')).toBeUndefined();
    expect(textAt({ a: ['x'] }, 'a.0')).toBe('x');
  });
});

describe('deepMerge', () => {
  it.each([
    ['merges nested groups', { a: { x: '1', y: '2' } }, { a: { y: 'Y' } }, { a: { x: '1', y: 'Y' } }],
    ['adds keys only the server has', { a: { x: '1' } }, { a: { z: 'Z' }, b: 'B' }, { a: { x: '1', z: 'Z' }, b: 'B' }],
    ['a text replaces a group', { a: { mac: 'm', windows: 'w' } }, { a: 'flat' }, { a: 'flat' }],
    ['a group replaces a text', { a: 'flat' }, { a: { mac: 'm' } }, { a: { mac: 'm' } }],
    ['null replaces a text', { a: 'x' }, { a: null }, { a: null }],
    ['arrays merge by index', { a: ['x', 'y'] }, { a: ['X'] }, { a: ['X', 'y'] }],
    ['a non-object override changes nothing', { a: 'x' }, 'text', { a: 'x' }],
    ['a null override changes nothing', { a: 'x' }, null, { a: 'x' }],
  ])('%s', (_, base, overriding, expected) => {
    expect(deepMerge(base, overriding)).toEqual(expected);
  });

  it('leaves both inputs unchanged', () => {
    const base = { a: { x: '1' }, b: 'b' };
    const overriding = { a: { x: '2', y: '3' } };
    const before = JSON.stringify([base, overriding]);
    const merged = deepMerge(base, overriding);
    expect(JSON.stringify([base, overriding])).toBe(before);
    expect(merged.a).not.toBe(base.a);
  });

  it.each([
    ['__proto__', '{"__proto__": {"polluted": "yes"}, "a": "A"}'],
    ['nested __proto__', '{"a": {"__proto__": {"polluted": "yes"}}}'],
    ['constructor', '{"constructor": {"prototype": {"polluted": "yes"}}}'],
    ['prototype', '{"a": {"prototype": {"polluted": "yes"}}}'],
  ])('ignores %s keys of server JSON', (_, json) => {
    const merged = deepMerge({ a: { x: '1' } }, JSON.parse(json));
    expect({}.polluted).toBeUndefined();
    expect(Object.prototype.polluted).toBeUndefined();
    expect(Object.getPrototypeOf(merged)).toBe(Object.prototype);
    if (typeof merged.a === 'object') expect(Object.getPrototypeOf(merged.a)).toBe(Object.prototype);
    expect(merged.polluted).toBeUndefined();
    expect(merged.a?.polluted).toBeUndefined();
    expect(Object.hasOwn(merged, 'constructor')).toBe(false);
  });
});

describe('server strings', () => {
  it('merges every payload over the defaults from scratch', () => {
    const translator = createTranslator(DEFAULTS);
    translator.applyServerStrings({ tray: { open: 'Open' }, extra: { key: 'Added' } });
    expect(translator.t('tray.open')).toBe('Open');
    expect(translator.t('extra.key')).toBe('Added');
    translator.applyServerStrings({ extra: { key: 'Again' } });
    expect(translator.t('tray.open')).toBe('Нээх');
    expect(translator.t('extra.key')).toBe('Again');
    expect(DEFAULTS.tray.open).toBe('Нээх');
  });

  it('replacing a platform group by a text leaves its composed keys as keys', () => {
    const translator = createTranslator(DEFAULTS);
    translator.applyServerStrings({ overlay: { errors: { 'inject-blocked': 'one text' } } });
    expect(translator.t('overlay.errors.inject-blocked.mac')).toBe('overlay.errors.inject-blocked.mac');
    expect(translator.t('overlay.errors.inject-blocked')).toBe('one text');
  });

  function fakeApi({ strings, subscribe = async () => () => {} }) {
    let handler = null;
    return {
      strings: vi.fn(strings),
      onStrings: vi.fn(async (h) => {
        handler = h;
        return subscribe();
      }),
      emit: (payload) => handler(payload),
    };
  }

  it('keeps the defaults for a null reply and still follows updates', async () => {
    const translator = createTranslator(DEFAULTS);
    const api = fakeApi({ strings: async () => null });
    await loadServerStrings(translator, api);
    expect(translator.t('tray.open')).toBe('Нээх');
    expect(api.onStrings).toHaveBeenCalledOnce();
    api.emit({ tray: { open: 'Later' } });
    expect(translator.t('tray.open')).toBe('Later');
  });

  it('applies the fetched strings before subscribing', async () => {
    const translator = createTranslator(DEFAULTS);
    const api = fakeApi({ strings: async () => ({ tray: { open: 'Fetched' } }) });
    await loadServerStrings(translator, api);
    expect(translator.t('tray.open')).toBe('Fetched');
    api.emit({});
    expect(translator.t('tray.open')).toBe('Нээх');
  });

  it('makes no subscription when the first fetch fails', async () => {
    const translator = createTranslator(DEFAULTS);
    const api = fakeApi({ strings: async () => Promise.reject('Command remote_strings not allowed by ACL') });
    await expect(loadServerStrings(translator, api)).resolves.toBeNull();
    expect(api.onStrings).not.toHaveBeenCalled();
    expect(translator.t('tray.open')).toBe('Нээх');
  });

  it('a failed subscription is silent and keeps the fetched strings', async () => {
    const translator = createTranslator(DEFAULTS);
    const api = fakeApi({
      strings: async () => ({ tray: { open: 'Fetched' } }),
      subscribe: async () => Promise.reject('no'),
    });
    await expect(loadServerStrings(translator, api)).resolves.toBeNull();
    expect(translator.t('tray.open')).toBe('Fetched');
  });

  it('renders translated texts again when server strings arrive', async () => {
    const translator = createTranslator(DEFAULTS);
    const Shown = defineComponent({
      render() {
        return h('p', this.$t('tray.updateReady', { version: '1.0.0' }));
      },
    });
    const wrapper = mount(Shown, { global: { plugins: [translator] } });
    expect(wrapper.text()).toBe('Шинэчлэх (1.0.0)');
    translator.applyServerStrings({ tray: { updateReady: 'Update to {version}' } });
    await nextTick();
    expect(wrapper.text()).toBe('Update to 1.0.0');
  });
});
