import { describe, expect, it } from 'vitest';
import schema from '../../../config/settings.json';
import { allowedValues } from '../../src/pages/main/settings/schema.js';
import SettingsView from '../../src/pages/main/settings/SettingsView.vue';
import { TAIL_CHOICES } from '../../src/pages/main/settings/tail-choices.js';
import { LANGUAGES } from '../../src/voice-mark/index.js';
import { remoteConfig, SETTINGS, SHORTCUTS, SIGNED_OUT, signedIn, UPDATE } from '../fixtures.js';
import { emit, t, useView } from '../support/main-page.js';
import { advance, settle } from '../support/mock.js';

const view = useView(SettingsView);

function commands(overrides = {}) {
  return {
    settings_get: { value: SETTINGS },
    auth_status: { value: signedIn() },
    autostart_get: { value: false },
    typing_pastes: { value: false },
    shortcuts_get: { value: SHORTCUTS },
    update_status: { value: UPDATE.idle },
    remote_config: { value: remoteConfig() },
    settings_update: { value: SETTINGS },
    ...overrides,
  };
}

const CREATION = [
  { invoke: 'settings_get', args: {} },
  { invoke: 'auth_status', args: {} },
  { invoke: 'autostart_get', args: {} },
  { invoke: 'typing_pastes', args: {} },
  { invoke: 'shortcuts_get', args: {} },
  { invoke: 'app|version', args: {} },
  { invoke: 'update_status', args: {} },
  { listen: 'update://status' },
  { listen: 'account://changed' },
  { listen: 'shortcuts://changed' },
  { listen: 'settings://changed' },
  { invoke: 'remote_config', args: {} },
  { listen: 'remote://config' },
];

const row = (id) => view.wrapper.find(`[aria-labelledby="${id}"]`);
const updates = (bridge) => bridge.calls.filter((c) => c.invoke === 'settings_update').map((c) => c.args.settings);
const savedMark = () => view.wrapper.find('.saved').exists();

describe('creation', () => {
  it('reads and subscribes in order', async () => {
    const bridge = await view.start(commands());
    expect(bridge.calls).toEqual(CREATION);
    expect(view.wrapper.find('.update-line').text()).toBe(t('update.version', { version: '0.3.1' }));
  });

  it('without the settings the tab stays empty', async () => {
    const bridge = await view.start(commands({ settings_get: { error: 'database task failed' } }));
    expect(view.wrapper.find('.settings-view').exists()).toBe(false);
    expect(bridge.calls).toEqual(CREATION.slice(0, 1));
  });

  it('a failed later step keeps its value as it started and the rest go on', async () => {
    const bridge = await view.start(
      commands({
        auth_status: { error: 'not available' },
        autostart_get: { error: 'no autostart' },
        update_status: { error: 'not available' },
        remote_config: { error: 'not available' },
      }),
    );
    expect(bridge.calls).toEqual(CREATION);
    expect(view.wrapper.find('[aria-labelledby="s-autostart"]').exists()).toBe(false);
    expect(row('s-language').findAll('option')).toHaveLength(47);
    // A shortcut recorded elsewhere still shows.
    await emit(bridge, 'shortcuts://changed', { ...SHORTCUTS, basic: { accelerator: 'Ctrl+Shift+KeyS', registered: true } });
    expect(view.wrapper.findAll('[data-action="basic"] .kbd').map((k) => k.text())).toEqual(['Ctrl', 'Shift', 'S']);
  });

  it('"settings://changed" replaces the record', async () => {
    const bridge = await view.start(commands());
    await emit(bridge, 'settings://changed', { ...SETTINGS, capitalizeFirst: false });
    expect(row('s-cap').attributes('aria-checked')).toBe('false');
  });
});

describe('saving', () => {
  it('two quick changes, the first reply held, both reach the stored record', async () => {
    const bridge = await view.start(commands({ settings_update: { held: true } }));
    await row('s-cap').trigger('click');
    await row('s-period').trigger('click');
    await settle();
    // The second waits for the first reply.
    expect(updates(bridge)).toEqual([{ ...SETTINGS, capitalizeFirst: false }]);
    bridge.settle('settings_update', { value: { ...SETTINGS, capitalizeFirst: false } });
    await settle();
    expect(updates(bridge)[1]).toEqual({ ...SETTINGS, capitalizeFirst: false, trailingPeriod: true });
    bridge.settle('settings_update', { value: { ...SETTINGS, capitalizeFirst: false, trailingPeriod: true } });
    await settle();
    expect(row('s-cap').attributes('aria-checked')).toBe('false');
    expect(row('s-period').attributes('aria-checked')).toBe('true');
  });

  it('a save builds on a "settings://changed" that came before it', async () => {
    const bridge = await view.start(commands());
    await emit(bridge, 'settings://changed', { ...SETTINGS, aiTone: 'casual' });
    await row('s-period').trigger('click');
    await settle();
    expect(updates(bridge)).toEqual([{ ...SETTINGS, aiTone: 'casual', trailingPeriod: true }]);
  });

  it('a failed save changes nothing and shows no mark', async () => {
    await view.start(commands({ settings_update: { error: 'database task failed' } }));
    await row('s-cap').trigger('click');
    await settle();
    expect(row('s-cap').attributes('aria-checked')).toBe('true');
    expect(savedMark()).toBe(false);
  });

  it('the saved mark stays until 1.5 s after the last of two quick saves', async () => {
    await view.start(commands());
    await row('s-cap').trigger('click');
    await settle();
    expect(view.wrapper.find('.saved').text()).toBe(t('settings.saved'));
    await advance(1000);
    await row('s-period').trigger('click');
    await settle();
    await advance(1499);
    expect(savedMark()).toBe(true);
    await advance(1);
    expect(savedMark()).toBe(false);
  });

  it('the tail is sent as a number, each choice with its text', async () => {
    const bridge = await view.start(commands());
    const select = row('s-tail');
    expect(select.findAll('option').map((o) => o.text())).toEqual([
      t('settings.tailOff'),
      t('settings.tailSeconds', { s: 0.3 }),
      t('settings.tailSeconds', { s: 0.6 }),
      t('settings.tailSeconds', { s: 1 }),
    ]);
    await select.setValue('1000');
    await settle();
    expect(updates(bridge)).toEqual([{ ...SETTINGS, tailMs: 1000 }]);
  });

  it.each([
    ['s-activation', 1, 'activation', 'toggle'],
    ['s-tone', 1, 'aiTone', 'casual'],
    ['s-insert', 1, 'injectMethod', 'type'],
  ])('%s sends the whole record with %s changed', async (id, index, key, value) => {
    const bridge = await view.start(commands());
    await row(id).findAll('[role="radio"]')[index].trigger('click');
    await settle();
    expect(updates(bridge)).toEqual([{ ...SETTINGS, [key]: value }]);
  });
});

describe('the settings schema', () => {
  it.each([
    ['s-activation', 'activation'],
    ['s-tone', 'aiTone'],
    ['s-insert', 'injectMethod'],
  ])('%s offers each value %s allows, in order, each with its text', async (id, key) => {
    const bridge = await view.start(commands());
    for (const radio of row(id).findAll('[role="radio"]')) {
      expect(radio.text()).toMatch(/^[^.]+$/); // a text, not a missing key
      await radio.trigger('click');
    }
    await settle();
    expect(updates(bridge).map((record) => record[key])).toEqual(allowedValues(key));
  });

  it('the tail choices hold the default and stay within the largest tail', () => {
    const tail = schema.settings.find((setting) => setting.key === 'tailMs');
    expect(TAIL_CHOICES).toContain(tail.default);
    expect(Math.max(...TAIL_CHOICES)).toBeLessThanOrEqual(tail.max);
  });
});

describe('languages', () => {
  const options = () =>
    row('s-language')
      .findAll('option')
      .map((o) => [o.element.value, o.text()]);
  const SERVICE = [
    { code: 'mn-MN', name: 'Монгол хэл' },
    { code: 'xx-XX', name: '<b>Шинэ</b>' },
  ];

  it('the built-in 47 until the service sends some, and again when it sends none', async () => {
    const bridge = await view.start(commands());
    expect(options()).toHaveLength(47);
    expect(options()[0]).toEqual(['mn-MN', 'Монгол']);
    expect(options()).toEqual(LANGUAGES.map((l) => [l.code, l.name]));
    await emit(bridge, 'remote://config', remoteConfig({ speechLanguages: SERVICE }));
    expect(options()).toEqual([
      ['mn-MN', 'Монгол хэл'],
      ['xx-XX', '<b>Шинэ</b>'],
    ]);
    expect(row('s-language').find('b').exists()).toBe(false);
    await emit(bridge, 'remote://config', remoteConfig());
    expect(options()).toHaveLength(47);
  });

  it('the service languages at creation', async () => {
    await view.start(commands({ remote_config: { value: remoteConfig({ speechLanguages: SERVICE }) } }));
    expect(options()).toHaveLength(2);
  });

  it('the AI note shows for any language but Mongolian', async () => {
    const bridge = await view.start(
      commands({ settings_update: { sequence: [{ value: { ...SETTINGS, language: 'en-US' } }, { value: SETTINGS }] } }),
    );
    expect(view.wrapper.find('.ai-note').exists()).toBe(false);
    await row('s-language').setValue('en-US');
    await settle();
    expect(updates(bridge)).toEqual([{ ...SETTINGS, language: 'en-US' }]);
    expect(view.wrapper.find('.ai-note').text()).toBe(t('settings.languageAiNote'));
    await row('s-language').setValue('mn-MN');
    await settle();
    expect(view.wrapper.find('.ai-note').exists()).toBe(false);
  });
});

describe('insert method', () => {
  it.each([
    ['where typing pastes', { value: true }, true],
    ['where typing types', { value: false }, false],
    ['when the program cannot tell', { error: 'not available' }, false],
  ])('%s the note beside the type option shows: %s', async (_, reply, shown) => {
    await view.start(commands({ typing_pastes: reply }));
    const note = view.wrapper.find('.typing-pastes');
    expect(note.exists()).toBe(shown);
    if (shown) expect(note.text()).toBe(t('settings.insertTypePastes'));
  });
});

describe('cloud history', () => {
  const cloud = () => row('s-cloud');

  it.each([
    ['signed out', SIGNED_OUT],
    ['offline', signedIn({ offline: true })],
  ])('%s the switch is disabled with the sign-in note', async (_, status) => {
    await view.start(commands({ auth_status: { value: status } }));
    expect(cloud().attributes('disabled')).toBeDefined();
    expect(view.wrapper.find('.needs-sign-in').text()).toBe(t('settings.needsSignIn'));
    if (status === SIGNED_OUT) expect(cloud().attributes('aria-checked')).toBe('false');
  });

  it('turning off asks first; cancel leaves it on; "settings.turnOff" sends off', async () => {
    const bridge = await view.start(commands({ cloud_history_set: { value: null } }));
    expect(cloud().attributes('aria-checked')).toBe('true');
    expect(view.wrapper.find('.needs-sign-in').exists()).toBe(false);
    await cloud().trigger('click');
    expect(view.wrapper.find('.confirm-off').exists()).toBe(true);
    await view.wrapper.find('.confirm-off .btn-secondary').trigger('click');
    await settle();
    expect(view.wrapper.find('.confirm-off').exists()).toBe(false);
    expect(bridge.invoked()).not.toContain('cloud_history_set');
    await cloud().trigger('click');
    await view.wrapper.find('.turn-off').trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'cloud_history_set', args: { on: false } });
    expect(view.wrapper.find('.confirm-off').exists()).toBe(false);
    // The switch follows the account, not the click.
    expect(cloud().attributes('aria-checked')).toBe('true');
    await emit(bridge, 'account://changed', signedIn({ settings: { cloudHistory: false } }));
    expect(cloud().attributes('aria-checked')).toBe('false');
  });

  it('turning on is sent at once; a failure shows "settings.failed" and keeps the box open', async () => {
    const bridge = await view.start(
      commands({
        auth_status: { value: signedIn({ settings: { cloudHistory: false } }) },
        cloud_history_set: { error: 'ApiError: NETWORK' },
      }),
    );
    await cloud().trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'cloud_history_set', args: { on: true } });
    expect(view.wrapper.find('.cloud-error').text()).toBe(t('settings.failed'));
    await emit(bridge, 'account://changed', signedIn());
    await cloud().trigger('click');
    await view.wrapper.find('.turn-off').trigger('click');
    await settle();
    expect(view.wrapper.find('.confirm-off').exists()).toBe(true);
    expect(view.wrapper.find('.cloud-error').text()).toBe(t('settings.failed'));
  });
});

describe('start at login and updates', () => {
  it('the switch takes the reply; a failure shows "settings.failed" and keeps the last state', async () => {
    const bridge = await view.start(commands({ autostart_set: { sequence: [{ value: true }, { error: 'write failed' }] } }));
    await row('s-autostart').trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'autostart_set', args: { on: true } });
    expect(row('s-autostart').attributes('aria-checked')).toBe('true');
    await row('s-autostart').trigger('click');
    await settle();
    expect(row('s-autostart').attributes('aria-checked')).toBe('true');
    expect(view.wrapper.find('.autostart-error').text()).toBe(t('settings.failed'));
  });

  it.each([
    [UPDATE.upToDate, `${t('update.version', { version: '0.3.1' })} · ${t('update.upToDate')}`, null, false],
    [UPDATE.available, `${t('update.version', { version: '0.3.1' })} · ${t('update.available', { version: '0.3.2' })}`, null, false],
    [
      { state: 'failed', code: 'not-configured', version: null },
      t('update.version', { version: '0.3.1' }),
      t('update.failed.not-configured'),
      false,
    ],
    [UPDATE.checking, t('update.version', { version: '0.3.1' }), null, true],
    [UPDATE.downloading, t('update.version', { version: '0.3.1' }), null, true],
  ])('the update row of %j', async (status, line, failure, busy) => {
    await view.start(commands({ update_status: { value: status } }));
    expect(view.wrapper.find('.update-line').text()).toBe(line);
    const failed = view.wrapper.find('.update-failed');
    expect(failed.exists() ? failed.text() : null).toBe(failure);
    const button = view.wrapper.find('.update-check');
    expect(button.attributes('disabled') !== undefined).toBe(busy);
    expect(button.text()).toBe(t(status.state === 'checking' ? 'update.checking' : 'update.check'));
  });

  it('the check button shows the reply; "update://status" follows', async () => {
    const bridge = await view.start(commands({ update_check: { value: UPDATE.upToDate } }));
    await view.wrapper.find('.update-check').trigger('click');
    await settle();
    expect(view.wrapper.find('.update-line').text()).toContain(t('update.upToDate'));
    await emit(bridge, 'update://status', UPDATE.checking);
    expect(view.wrapper.find('.update-check').attributes('disabled')).toBeDefined();
  });
});
