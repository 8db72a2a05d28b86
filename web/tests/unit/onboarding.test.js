import { describe, expect, it } from 'vitest';
import Onboarding from '../../src/pages/main/onboarding/Onboarding.vue';
import { RETRYING, SETTINGS, SHORTCUTS, SIGNED_OUT, signedIn, VIEWS } from '../fixtures.js';
import { emit, t, useView } from '../support/main-page.js';
import { advance, LINUX_UA, MAC_UA, settle, useUserAgent } from '../support/mock.js';

const view = useView(Onboarding);
const FRESH = { ...SETTINGS, onboarded: false };

function commands(overrides = {}) {
  return {
    accessibility_status: { value: true },
    accessibility_request: { value: null },
    auth_status: { value: signedIn() },
    settings_get: { value: FRESH },
    shortcuts_get: { value: SHORTCUTS },
    shortcuts_pause: { value: null },
    shortcut_set: { value: SHORTCUTS },
    mic_check: { value: null },
    open_mic_settings: { value: null },
    autostart_set: { value: false },
    settings_update: { value: { ...FRESH, onboarded: true } },
    ...overrides,
  };
}

const step = () => view.wrapper.find('.step').attributes('data-step');
const marks = () => view.wrapper.findAll('.progress li').map((li) => li.attributes('data-step'));

/** Presses the step's way forward ("continue", "later", "skip") until `key` shows. */
async function goTo(key) {
  for (let i = 0; i < 8 && step() !== key; i++) {
    const forward = view.wrapper.find('.step .next').exists() ? '.step .next' : '.step .later';
    await view.wrapper.find(forward).trigger('click');
    await settle();
  }
  expect(step()).toBe(key);
}

describe('steps', () => {
  it.each([
    [true, ['welcome', 'signIn', 'microphone', 'shortcut', 'try', 'startup']],
    [false, ['welcome', 'signIn', 'permissions', 'microphone', 'shortcut', 'try', 'startup']],
  ])('Accessibility granted %s at creation gives %j', async (granted, list) => {
    const bridge = await view.start(commands({ accessibility_status: { value: granted } }));
    expect(marks()).toEqual(list);
    expect(bridge.calls.slice(0, 7)).toEqual([
      { invoke: 'accessibility_status', args: {} },
      { invoke: 'auth_status', args: {} },
      { listen: 'account://changed' },
      { invoke: 'settings_get', args: {} },
      { invoke: 'shortcuts_get', args: {} },
      { listen: 'shortcuts://changed' },
      { listen: 'session://overlay' },
    ]);
    // The list stays as it was made.
    bridge.reply('accessibility_status', { value: !granted });
    await advance(4000);
    expect(marks()).toEqual(list);
  });

  it('a grant seen on "welcome" moves nothing; one seen on "permissions" moves on', async () => {
    const bridge = await view.start(commands({ accessibility_status: { value: false } }));
    bridge.reply('accessibility_status', { value: true });
    await advance(2000);
    await goTo('permissions');
    await advance(4000);
    expect(step()).toBe('permissions');
    await view.wrapper.find('.later').trigger('click');
    expect(step()).toBe('microphone');
  });

  it('granting while "permissions" shows moves on at the next poll', async () => {
    const bridge = await view.start(commands({ accessibility_status: { value: false } }));
    await goTo('permissions');
    await view.wrapper.find('.step .btn-primary').trigger('click');
    expect(bridge.invoked()).toContain('accessibility_request');
    bridge.reply('accessibility_status', { value: true });
    await advance(2000);
    expect(step()).toBe('microphone');
  });

  it('signing in while "signIn" shows moves on; signed in already, it waits for "continue"', async () => {
    const bridge = await view.start(commands({ auth_status: { value: SIGNED_OUT }, auth_login: { value: null } }));
    await view.wrapper.find('.next').trigger('click');
    expect(step()).toBe('signIn');
    expect(view.wrapper.find('.step .next').exists()).toBe(false);
    await view.wrapper.find('.step .card .btn-primary').trigger('click');
    expect(bridge.invoked()).toContain('auth_login');
    await emit(bridge, 'account://changed', signedIn());
    expect(step()).toBe('microphone');
  });

  it('reaching "signIn" signed in shows the account and "continue"', async () => {
    await view.start(commands());
    await view.wrapper.find('.next').trigger('click');
    expect(view.wrapper.find('.step').text()).toContain('bold@example.mn');
    expect(view.wrapper.find('.step .next').text()).toBe(t('onboarding.continue'));
  });

  // The native side keeps trying a sign-in whose account the service refused:
  // the step takes it for the sign-in it is, offline, and offers no other.
  it('a sign-in being retried moves "signIn" on', async () => {
    const bridge = await view.start(commands({ auth_status: { value: SIGNED_OUT } }));
    await view.wrapper.find('.next').trigger('click');
    await emit(bridge, 'account://changed', RETRYING);
    expect(step()).toBe('microphone');
  });

  it('reaching "signIn" while a sign-in is retried shows it offline and "continue", no sign-in', async () => {
    await view.start(commands({ auth_status: { value: RETRYING } }));
    await view.wrapper.find('.next').trigger('click');
    expect(step()).toBe('signIn');
    expect(view.wrapper.find('.step').text()).toContain(t('account.offline'));
    expect(view.wrapper.find('.step .card .btn-primary').exists()).toBe(false);
    expect(view.wrapper.find('.step .next').text()).toBe(t('onboarding.continue'));
  });

  it('a failed "auth_status" ends the creation: no further call or subscription', async () => {
    const bridge = await view.start(commands({ auth_status: { error: 'not available' } }));
    expect(bridge.subscribed()).toEqual([]);
    expect(bridge.invoked()).not.toContain('settings_get');
  });
});

describe('microphone', () => {
  it.each([
    ['mic-permission-missing', 'onboarding.micDeniedTitle', 'windows'],
    ['mic-permission-missing', 'onboarding.micDeniedTitle', 'mac'],
    ['audio-capture', 'onboarding.micNoDeviceTitle', 'windows'],
    ['engine-unavailable', 'onboarding.micFailedTitle', 'windows'],
  ])('a check failing with %s shows %s and the %s steps', async (code, title, platform) => {
    useUserAgent(platform === 'mac' ? MAC_UA : LINUX_UA);
    await view.start(commands({ mic_check: { error: code } }));
    await goTo('microphone');
    expect(view.wrapper.text().includes(t('onboarding.micPromptMac'))).toBe(platform === 'mac');
    expect(view.wrapper.find('.mic-check').text()).toBe(t('onboarding.micCheck'));
    await view.wrapper.find('.mic-check').trigger('click');
    await settle();
    const alert = view.wrapper.find('[role="alert"]');
    expect(alert.text()).toContain(t(title));
    expect(alert.findAll('li').map((li) => li.text())).toEqual([1, 2, 3, 4].map((n) => t(`onboarding.micSteps.${platform}.step${n}`)));
    expect(view.wrapper.find('.mic-check').classes()).toContain('btn-secondary');
    expect(view.wrapper.find('.mic-check').text()).toBe(t('onboarding.micRetry'));
  });

  it('a refused settings opener says where to look, in the strings, until the next try or check', async () => {
    const refusal = 'no settings tool for the microphone found on this desktop';
    const failing = { sequence: [{ error: refusal }, { value: null }, { error: refusal }] };
    await view.start(commands({ open_mic_settings: failing }));
    await goTo('microphone');
    const settingsButton = () => view.wrapper.findAll('button').find((b) => b.text() === t('errorCard.micSettings'));
    const notice = () => view.wrapper.find('.mic-settings-error');
    await settingsButton().trigger('click');
    await settle();
    expect(notice().text()).toBe(t('onboarding.micSettingsMissing'));
    expect(view.wrapper.text()).not.toContain(refusal);
    await settingsButton().trigger('click');
    await settle();
    expect(notice().exists()).toBe(false);
    await settingsButton().trigger('click');
    await settle();
    await view.wrapper.find('.mic-check').trigger('click');
    await settle();
    expect(view.wrapper.find('.mic-ok').exists()).toBe(true);
    expect(notice().exists()).toBe(false);
  });

  it('the advice for a silent microphone names the Linux sound settings', async () => {
    useUserAgent(LINUX_UA);
    await view.start(commands({ mic_check: { error: 'mic-permission-missing' }, open_mic_settings: { error: 'refused' } }));
    await goTo('microphone');
    await view.wrapper.find('.mic-check').trigger('click');
    await settle();
    expect(view.wrapper.find('[role="alert"] li').text()).toMatch(/Sound.*pavucontrol/);
    await view.wrapper.find('[role="alert"] button').trigger('click');
    await settle();
    expect(view.wrapper.find('.mic-settings-error').text()).toMatch(/Sound.*pavucontrol/);
  });

  it('checking, then ok with "continue"', async () => {
    const bridge = await view.start(commands({ mic_check: { held: true } }));
    await goTo('microphone');
    await view.wrapper.find('.mic-check').trigger('click');
    expect(view.wrapper.find('.mic-check').text()).toBe(t('onboarding.micChecking'));
    expect(view.wrapper.find('.mic-check').attributes('disabled')).toBeDefined();
    bridge.settle('mic_check', { value: null });
    await settle();
    expect(view.wrapper.find('.mic-ok').text()).toBe(t('onboarding.micOk'));
    expect(view.wrapper.find('.mic-check').exists()).toBe(false);
    await view.wrapper.find('.step .next').trigger('click');
    expect(step()).toBe('shortcut');
  });
});

describe('shortcut', () => {
  const checked = () =>
    view.wrapper
      .findAll('[role="radio"]')
      .filter((r) => r.attributes('aria-checked') === 'true')
      .map((r) => r.attributes('data-accelerator'));

  it('offers the Linux suggestions, the current binding chosen', async () => {
    useUserAgent(LINUX_UA);
    await view.start(commands());
    await goTo('shortcut');
    const radios = view.wrapper.findAll('[role="radio"]');
    expect(radios.map((r) => r.attributes('data-accelerator'))).toEqual(['Ctrl+Alt', 'Ctrl+Alt+Space', 'Ctrl+Space']);
    expect(radios.map((r) => r.text())).toEqual([
      `Ctrl+Alt${t('onboarding.shortcutRecommended')}${t('onboarding.shortcutChoice.ctrlAlt')}`,
      `Ctrl+Alt+Space${t('onboarding.shortcutChoice.ctrlAltSpace')}`,
      `Ctrl+Space${t('onboarding.shortcutChoice.ctrlSpace')}`,
    ]);
    expect(checked()).toEqual(['Ctrl+Alt']);
    expect(view.wrapper.find('.shortcut-field').exists()).toBe(true);
    expect(view.wrapper.find('.ai-command').exists()).toBe(false);
  });

  it('where launch commands are the shortcuts, says the AI one too', async () => {
    useUserAgent(LINUX_UA);
    const unbound = { accelerator: 'Ctrl+Alt+Space', registered: false };
    await view.start(commands({ shortcuts_get: { value: { basic: unbound, ai: unbound, source: 'command' } } }));
    await goTo('shortcut');
    expect(view.wrapper.find('.shortcut-field .inactive').text()).toBe(t('settings.shortcutInactive.command'));
    expect(view.wrapper.find('.ai-command').text()).toBe(t('onboarding.shortcutAiCommand'));
  });

  it('a chosen suggestion takes the reply; a refused one keeps the selection and shows why', async () => {
    const chosen = { ...SHORTCUTS, basic: { accelerator: 'Ctrl+Space', registered: true } };
    const bridge = await view.start(commands({ shortcut_set: { sequence: [{ value: chosen }, { error: 'duplicate' }] } }));
    await goTo('shortcut');
    await view.wrapper.find('[data-accelerator="Ctrl+Space"]').trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'shortcut_set', args: { action: 'basic', accelerator: 'Ctrl+Space' } });
    expect(checked()).toEqual(['Ctrl+Space']);
    await view.wrapper.find('[data-accelerator="Ctrl+Alt"]').trigger('click');
    await settle();
    expect(checked()).toEqual(['Ctrl+Space']);
    expect(view.wrapper.find('.shortcut-error').text()).toBe(t('settings.shortcutErrors.duplicate'));
    // A recorded shortcut reaches the step through the event.
    await emit(bridge, 'shortcuts://changed', { ...SHORTCUTS, basic: { accelerator: 'Ctrl+Shift+KeyS', registered: true } });
    expect(checked()).toEqual([]);
    expect(
      view.wrapper
        .find('.shortcut-field')
        .findAll('.kbd')
        .map((k) => k.text()),
    ).toEqual(['Ctrl', 'Shift', 'S']);
  });
});

describe('try', () => {
  const line = () => (view.wrapper.find('.overlay-line').exists() ? view.wrapper.find('.overlay-line').text() : null);

  it('focuses the box and follows the overlay through each view', async () => {
    useUserAgent(LINUX_UA);
    const bridge = await view.start(commands());
    await goTo('try');
    await settle();
    expect(document.activeElement).toBe(view.wrapper.find('textarea').element);
    expect(view.wrapper.find('.step .next').text()).toBe(t('onboarding.skip'));
    // Idle: nothing claims that the microphone listens now.
    expect(view.wrapper.find('.step').text()).not.toMatch(/сонсож байна/i);
    for (const [payload, text] of [
      [VIEWS.starting, t('overlay.starting')],
      [VIEWS.listening('Сайн'), t('overlay.listening')],
      [VIEWS.finalizing, t('overlay.finalizing')],
      [VIEWS.error('inject-blocked'), t('overlay.errors.inject-blocked.windows')],
      [{ view: 'error' }, t('overlay.errors.other')],
      [VIEWS.done, null],
      [null, null],
    ]) {
      await emit(bridge, 'session://overlay', payload);
      expect(line()).toBe(text);
    }
  });

  it('text in the box, typed or dictated, shows "tryDone" once no dictation runs', async () => {
    const bridge = await view.start(commands({ settings_get: { value: { ...FRESH, activation: 'toggle' } } }));
    await goTo('try');
    expect(view.wrapper.text()).toContain(t('onboarding.tryToggle'));
    await emit(bridge, 'session://overlay', VIEWS.listening(''));
    await view.wrapper.find('textarea').setValue('Сайн байна уу');
    expect(view.wrapper.find('.try-done').exists()).toBe(false);
    await emit(bridge, 'session://overlay', VIEWS.done);
    expect(view.wrapper.find('.try-done').text()).toBe(t('onboarding.tryDone'));
    expect(view.wrapper.find('.step .next').text()).toBe(t('onboarding.continue'));
    await view.wrapper.find('textarea').setValue('   ');
    expect(view.wrapper.find('.try-done').exists()).toBe(false);
    expect(view.wrapper.find('.step .next').text()).toBe(t('onboarding.skip'));
  });
});

describe('finishing', () => {
  // Preferences synced at sign-in, after the record was first read.
  const SYNCED = { ...FRESH, language: 'en-US', aiTone: 'casual' };

  it('sends start at login, then the record read at that moment with `onboarded`, once each on a double press', async () => {
    const bridge = await view.start(
      commands({ settings_get: { sequence: [{ value: FRESH }, { value: SYNCED }] }, settings_update: { held: true } }),
    );
    await goTo('startup');
    expect(view.wrapper.find('[aria-labelledby="ob-autostart"]').attributes('aria-checked')).toBe('true');
    await view.wrapper.find('[aria-labelledby="ob-autostart"]').trigger('click');
    const finish = view.wrapper.find('.finish');
    await finish.trigger('click');
    await finish.trigger('click');
    await settle();
    expect(finish.attributes('disabled')).toBeDefined();
    bridge.settle('settings_update', { value: { ...SYNCED, onboarded: true } });
    await settle();
    const calls = bridge.calls.filter((c) => ['autostart_set', 'settings_get', 'settings_update'].includes(c.invoke)).slice(1);
    expect(calls).toEqual([
      { invoke: 'autostart_set', args: { on: false } },
      { invoke: 'settings_get', args: {} },
      { invoke: 'settings_update', args: { settings: { ...SYNCED, onboarded: true } } },
    ]);
    expect(view.wrapper.emitted('done')).toHaveLength(1);
  });

  it.each([
    ['"settings_update"', { settings_update: { sequence: [{ error: 'database task failed' }, { value: SETTINGS }] } }],
    ['the re-read', { settings_get: { sequence: [{ value: FRESH }, { error: 'database task failed' }, { value: FRESH }] } }],
  ])('a failed %s re-enables the button, and a second press goes through', async (_, failing) => {
    const bridge = await view.start(commands({ autostart_set: { error: 'no autostart' }, ...failing }));
    await goTo('startup');
    await view.wrapper.find('.finish').trigger('click');
    await settle();
    expect(view.wrapper.emitted('done')).toBeUndefined();
    expect(view.wrapper.find('.finish').attributes('disabled')).toBeUndefined();
    await view.wrapper.find('.finish').trigger('click');
    await settle();
    expect(view.wrapper.emitted('done')).toHaveLength(1);
    expect(bridge.invoked().filter((c) => c === 'autostart_set')).toHaveLength(2);
  });
});
