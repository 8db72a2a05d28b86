import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RETRYING, SETTINGS, UPDATE, signedIn, SIGNED_OUT } from '../fixtures.js';
import { emit, mountApp, openTab, t } from '../support/main-page.js';
import { advance, removeBridge, settle } from '../support/mock.js';
import ShortcutKeys from '../../src/pages/main/components/ShortcutKeys.vue';
import Toggle from '../../src/pages/main/components/Toggle.vue';
import { mount } from '@vue/test-utils';

const unhandled = [];
const onUnhandled = (reason) => unhandled.push(reason);
let wrapper;

beforeEach(() => {
  vi.useFakeTimers();
  unhandled.length = 0;
  process.on('unhandledRejection', onUnhandled);
});
afterEach(async () => {
  wrapper?.unmount();
  wrapper = null;
  await settle();
  process.off('unhandledRejection', onUnhandled);
  vi.useRealTimers();
  removeBridge();
  expect(unhandled).toEqual([]);
});

const NO_BROWSER = {
  url: 'http://127.0.0.1:9/auth/desktop?state=s&code_challenge=c&code_challenge_method=S256',
  error: 'xdg-open failed with exit status 3',
};

// Another page of the service than the sign-in's: the account page through its handoff.
const PAGE_NO_BROWSER = { ...NO_BROWSER, url: 'http://127.0.0.1:9/auth/handoff?token=t', servicePage: true };

const buttonsReading = (text) => wrapper.findAll('button').filter((button) => button.text() === text);

async function start(overrides) {
  const mounted = await mountApp(overrides);
  wrapper = mounted.wrapper;
  return mounted.bridge;
}

const CREATION = [
  { invoke: 'settings_get', args: {} },
  { invoke: 'shortcuts_get', args: {} },
  { invoke: 'settings_get', args: {} },
  { invoke: 'accessibility_status', args: {} },
  { invoke: 'auth_status', args: {} },
  { listen: 'account://changed' },
  { invoke: 'update_status', args: {} },
  { listen: 'update://status' },
  { listen: 'update://open' },
  { listen: 'settings://changed' },
  { listen: 'session://outcome' },
  { listen: 'auth://error' },
  { listen: 'auth://nobrowser' },
  { listen: 'session://event' },
  { listen: 'session://final' },
];

// The calls of App's own sequence; the banners and the Home tab's card add their own.
const APP_CALLS = new Set(CREATION.map((call) => call.invoke ?? call.listen));
const sequence = (bridge) => bridge.calls.filter((call) => APP_CALLS.has(call.invoke ?? call.listen));

describe('creation', () => {
  it('calls and subscribes in order, each step after the one before', async () => {
    const bridge = await start({ update_status: { held: true } });
    // Nothing after the held update status has happened yet.
    expect(sequence(bridge)).toEqual(CREATION.slice(0, 7));
    bridge.settle('update_status', { value: UPDATE.idle });
    await settle();
    expect(sequence(bridge)).toEqual(CREATION);
    expect(wrapper.find('.shell').exists()).toBe(true);
  });

  it('shows nothing while the settings are on their way', async () => {
    const bridge = await start({ settings_get: { held: true } });
    expect(wrapper.find('.shell').exists()).toBe(false);
    expect(wrapper.find('.onboarding').exists()).toBe(false);
    bridge.settle('settings_get', { value: SETTINGS });
    await settle();
    expect(wrapper.find('.shell').exists()).toBe(true);
  });

  it('a failed "settings_get" offers to try again, which runs the creation anew', async () => {
    const bridge = await start({ settings_get: { sequence: [{ error: 'database task failed' }, { value: SETTINGS }] } });
    expect(wrapper.find('.load-failed [role="alert"]').text()).toBe(t('errors.other'));
    expect(sequence(bridge)).toEqual([{ invoke: 'settings_get', args: {} }]);
    expect(bridge.subscribed()).toEqual([]);
    await wrapper.find('.load-failed button').trigger('click');
    await settle();
    expect(wrapper.find('.load-failed').exists()).toBe(false);
    expect(wrapper.find('.shell').exists()).toBe(true);
    expect(sequence(bridge)).toEqual([{ invoke: 'settings_get', args: {} }, ...CREATION]);
  });

  it('a failed "update_status" keeps "idle" and every later subscription', async () => {
    const bridge = await start({ update_status: { error: 'not available' }, auth_status: { error: 'not available' } });
    expect(sequence(bridge)).toEqual(CREATION);
    expect(wrapper.find('.update-banner').exists()).toBe(false);
    // Signed out until the account says otherwise; the events still reach the window.
    expect(wrapper.find('.test-button').exists()).toBe(false);
    await emit(bridge, 'account://changed', signedIn());
    expect(wrapper.find('.test-button').exists()).toBe(true);
    await emit(bridge, 'update://status', UPDATE.available);
    expect(wrapper.find('.update-banner').exists()).toBe(true);
  });

  it('a fresh installation shows onboarding, then the Home tab without a reload', async () => {
    const bridge = await start({
      settings_get: { value: { ...SETTINGS, onboarded: false } },
      settings_update: { value: SETTINGS },
      autostart_set: { value: true },
    });
    expect(wrapper.find('.shell').exists()).toBe(false);
    // Forward through every step: "continue", "later", "skip", then "finish".
    for (let i = 0; i < 6 && wrapper.find('.onboarding').exists(); i++) {
      await wrapper.find('.onboarding .step :is(.next, .later, .finish)').trigger('click');
      await settle();
    }
    expect(bridge.calls).toContainEqual({ invoke: 'settings_update', args: { settings: { ...SETTINGS, onboarded: true } } });
    expect(wrapper.find('.shell').exists()).toBe(true);
    expect(wrapper.find('[aria-current="page"]').attributes('data-tab')).toBe('home');
  });
});

describe('tabs', () => {
  it('rebuilds the content per switch, refreshing the Home summary on the way back', async () => {
    const bridge = await start();
    const count = (name) => bridge.invoked().filter((c) => c === name).length;
    expect(count('remote_config')).toBe(1);
    await openTab(wrapper, 'history');
    expect(wrapper.find('.history-view').exists()).toBe(true);
    expect(wrapper.find('[aria-current="page"]').attributes('data-tab')).toBe('history');
    const summaries = count('shortcuts_get');
    await openTab(wrapper, 'home');
    expect(count('shortcuts_get')).toBe(summaries + 1);
    // Announcements and the time-saved card load again with each rebuild.
    expect(count('remote_config')).toBe(3);
    expect(count('usage_state')).toBe(2);
  });

  it('"update://open" brings Settings forward from any tab', async () => {
    const bridge = await start();
    await openTab(wrapper, 'history');
    await emit(bridge, 'update://open', null);
    expect(wrapper.find('.settings-view').exists()).toBe(true);
  });
});

describe('account', () => {
  it.each([
    ['a name', { name: 'болд' }, 'Б'],
    ['no name', { name: null, email: 'zaya@example.mn' }, 'Z'],
    ['neither', { name: null, email: '' }, '?'],
  ])('the initial with %s', async (_, account, initial) => {
    await start({ auth_status: { value: signedIn(account) } });
    expect(wrapper.find('aside [aria-expanded] span').text()).toBe(initial);
  });

  it('the menu opens, closes on a press outside and opens the account page', async () => {
    const bridge = await start({ open_page: { error: 'unknown page' }, auth_logout: { value: null } });
    const button = wrapper.find('aside [aria-expanded]');
    await button.trigger('click');
    expect(wrapper.find('[role="menu"]').exists()).toBe(true);
    document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    await settle();
    expect(wrapper.find('[role="menu"]').exists()).toBe(false);
    await button.trigger('click');
    await wrapper.findAll('[role="menuitem"]')[0].trigger('click');
    await settle();
    expect(wrapper.find('[role="menu"]').exists()).toBe(false);
    expect(bridge.calls).toContainEqual({ invoke: 'open_page', args: { key: 'account' } });
  });

  it('shows the offline line while the account is offline', async () => {
    await start({ auth_status: { value: signedIn({ offline: true }) } });
    expect(wrapper.find('aside .text-warn').text()).toBe(t('account.offline'));
  });

  // A sign-in the native side keeps trying while the service refuses its
  // account is still a sign-in: Home and the sidebar show an account out of
  // reach, as for an offline one, and offer no sign-in.
  it.each([
    ['"auth_status"', () => start({ auth_status: { value: RETRYING } })],
    ['"account://changed"', async () => emit(await start({ auth_status: { value: SIGNED_OUT } }), 'account://changed', RETRYING)],
  ])('a sign-in being retried, told by %s, shows as an account out of reach', async (_, arrive) => {
    await arrive();
    expect(wrapper.find('.test-button').exists()).toBe(true);
    expect(wrapper.find('aside .text-warn').text()).toBe(t('account.offline'));
    expect(buttonsReading(t('account.login'))).toEqual([]);
    await openTab(wrapper, 'history');
    expect(buttonsReading(t('account.login'))).toEqual([]);
  });

  it('a service page no browser opened is offered in the sidebar, fails no sign-in, and goes with a sign-out', async () => {
    const bridge = await start({ open_page: { value: null } });
    await wrapper.find('aside [aria-expanded]').trigger('click');
    await wrapper.findAll('[role="menuitem"]')[0].trigger('click');
    await emit(bridge, 'auth://nobrowser', PAGE_NO_BROWSER);
    const offered = () => wrapper.find('aside .sign-in-by-hand');
    expect(offered().text()).toContain(t('account.noBrowser'));
    expect(offered().find('input').element.value).toBe(PAGE_NO_BROWSER.url);
    expect(wrapper.text()).not.toContain(t('account.loginFailed'));
    // A refresh of the account keeps it; a sign-out voids the handoff.
    await emit(bridge, 'account://changed', signedIn());
    expect(offered().exists()).toBe(true);
    await emit(bridge, 'account://changed', SIGNED_OUT);
    expect(wrapper.find('.sign-in-by-hand').exists()).toBe(false);
  });

  // What clears the waiting mark after "account.login".
  it.each([
    ['"auth://error"', (bridge) => emit(bridge, 'auth://error', null), { value: null }],
    ['a new auth status', (bridge) => emit(bridge, 'account://changed', { ...SIGNED_OUT }), { value: null }],
    ['a failed "auth_login"', () => settle(), { error: 'busy' }],
  ])('the waiting mark clears on %s', async (_, clear, login) => {
    const bridge = await start({ auth_status: { value: SIGNED_OUT }, auth_login: login });
    const card = () => wrapper.find('.card button.btn-primary');
    await card().trigger('click');
    await wrapper.find('aside .btn-primary').trigger('click');
    if (login.value !== undefined) {
      expect(card().attributes('disabled')).toBeDefined();
      expect(wrapper.find('[role="status"]').text()).toContain(t('account.waiting'));
      expect(wrapper.find('aside').text()).toContain(t('account.waiting'));
    }
    await clear(bridge);
    expect(card().attributes('disabled')).toBeUndefined();
    expect(wrapper.text()).not.toContain(t('account.waiting'));
  });

  it('the waiting mark clears when no browser could open the page', async () => {
    const bridge = await start({ auth_status: { value: SIGNED_OUT }, auth_login: { value: null } });
    await wrapper.find('.card button.btn-primary').trigger('click');
    await emit(bridge, 'auth://nobrowser', { url: NO_BROWSER.url, error: NO_BROWSER.error });
    expect(wrapper.find('.card button.btn-primary').attributes('disabled')).toBeUndefined();
    expect(wrapper.text()).not.toContain(t('account.waiting'));
  });

  it('without a browser the address is offered to copy, once per window; a new attempt or a sign-in takes it away', async () => {
    const bridge = await start({ auth_status: { value: SIGNED_OUT }, auth_login: { value: null }, copy_to_clipboard: { value: null } });
    const card = () => wrapper.find('.card .sign-in-by-hand');
    await emit(bridge, 'auth://nobrowser', NO_BROWSER);
    expect(card().attributes('role')).toBe('alert');
    expect(card().text()).toContain(t('account.noBrowser'));
    expect(card().find('input').element.value).toBe(NO_BROWSER.url);
    expect(card().find('input').attributes('readonly')).toBeDefined();
    expect(wrapper.find('aside .sign-in-by-hand').exists()).toBe(false);
    await card().find('button').trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'copy_to_clipboard', args: { text: NO_BROWSER.url } });
    expect(card().find('button').text()).toBe(t('account.copied'));

    await openTab(wrapper, 'history');
    expect(wrapper.find('aside .sign-in-by-hand input').element.value).toBe(NO_BROWSER.url);
    await wrapper.find('aside .btn-primary').trigger('click');
    expect(wrapper.find('.sign-in-by-hand').exists()).toBe(false);

    await emit(bridge, 'auth://nobrowser', NO_BROWSER);
    await emit(bridge, 'account://changed', signedIn());
    expect(wrapper.find('.sign-in-by-hand').exists()).toBe(false);
  });

  it("onboarding's sign-in step offers the address too", async () => {
    const bridge = await start({ settings_get: { value: { ...SETTINGS, onboarded: false } }, auth_status: { value: SIGNED_OUT } });
    await wrapper.find('.onboarding .step .next').trigger('click');
    await settle();
    await emit(bridge, 'auth://nobrowser', NO_BROWSER);
    expect(wrapper.find('.onboarding .sign-in-by-hand input').element.value).toBe(NO_BROWSER.url);
  });

  it.each([
    ['"auth://error"', (bridge) => emit(bridge, 'auth://error', 'state mismatch')],
    ['"auth://nobrowser"', (bridge) => emit(bridge, 'auth://nobrowser', NO_BROWSER)],
  ])('the failure of %s leaves Home once a later sign-in goes through', async (_, fail) => {
    const bridge = await start({ auth_status: { value: SIGNED_OUT } });
    await fail(bridge);
    await emit(bridge, 'account://changed', signedIn());
    expect(wrapper.find('.test-button').exists()).toBe(true);
    expect(wrapper.text()).not.toContain(t('account.loginFailed'));
  });

  it('stays waiting with nothing to clear it', async () => {
    await start({ auth_status: { value: SIGNED_OUT }, auth_login: { value: null } });
    await wrapper.find('.card button.btn-primary').trigger('click');
    await advance(120_000);
    expect(wrapper.find('.card button.btn-primary').attributes('disabled')).toBeDefined();
  });
});

describe('ShortcutKeys', () => {
  it.each([
    ['Ctrl+Alt+KeyA', ['Ctrl', 'Alt', 'A']],
    ['Alt+Space', ['Alt', 'Space']],
    ['Ctrl+Numpad5', ['Ctrl', 'Num 5']],
  ])('%s shows one cap per part with "+" between', (accelerator, caps) => {
    const keys = mount(ShortcutKeys, { props: { accelerator, size: 'md' } });
    expect(keys.findAll('.kbd').map((cap) => cap.text())).toEqual(caps);
    expect(keys.findAll('.text-muted').map((plus) => plus.text())).toEqual(Array(caps.length - 1).fill('+'));
  });
});

describe('Toggle', () => {
  it.each([true, false])('reports the opposite of %s and leaves the choice to the parent', async (value) => {
    const toggle = mount(Toggle, { props: { modelValue: value, labelledby: 's-cap' } });
    const button = toggle.find('[role="switch"]');
    expect(button.attributes()).toMatchObject({ 'aria-checked': String(value), 'aria-labelledby': 's-cap' });
    await button.trigger('click');
    expect(toggle.emitted('update:modelValue')).toEqual([[!value]]);
    expect(button.attributes('aria-checked')).toBe(String(value));
  });
});
