import { describe, expect, it } from 'vitest';
import { estimateTimeSaved, formatDuration, groupDigits } from '../../src/pages/main/home/time-saved.js';
import { SESSION, SETTINGS, SHORTCUTS, SIGNED_OUT, usage } from '../fixtures.js';
import { emit, t, useMainPage } from '../support/main-page.js';
import { LINUX_UA, MAC_UA, settle, useUserAgent } from '../support/mock.js';

const page = useMainPage();
const start = page.start;

describe('time-saved figures', () => {
  // words, typing s, speech s, saved s, times
  it.each([
    [0, 0, 0, 0, null],
    [1, 2, 1, 1, 3],
    [41, 62, 21, 41, 3],
    [120, 180, 60, 120, 3],
    [-5, 0, 0, 0, null],
  ])('%d words', (words, typing, speech, saved, times) => {
    expect(estimateTimeSaved(words)).toEqual({ typing, speech, saved, times });
  });

  it.each([
    [59.4, '59 секунд'],
    [0, '0 секунд'],
    [90, '2 минут'],
    [3570, '1 цаг'],
    [3900, '1 цаг 5 минут'],
  ])('formatDuration(%d) is %j', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it('groups digits the US way', () => {
    expect([groupDigits(1234), groupDigits(12), groupDigits(1234567)]).toEqual(['1,234', '12', '1,234,567']);
  });
});

describe('TimeSavedCard', () => {
  const card = () => page.wrapper.find('.time-saved');
  const bar = () => page.wrapper.find('.speaking-bar').attributes('style');

  it.each([
    // today, recent, saved text, label, pill, bar width, words line
    [0, 120, '2 минут', 'timeSaved.recent', '3', '33%', t('timeSaved.words', { words: '120' })],
    [0, 1234, '21 минут', 'timeSaved.recent', '3', '33%', t('timeSaved.words', { words: '1,234' })],
    [
      1,
      1,
      '1 секунд',
      'timeSaved.today',
      '3',
      '50%',
      `${t('timeSaved.words', { words: '1' })} ${t('timeSaved.recentLine', { saved: '1 секунд' })}`,
    ],
    [
      41,
      1234,
      '41 секунд',
      'timeSaved.today',
      '3',
      '34%',
      `${t('timeSaved.words', { words: '41' })} ${t('timeSaved.recentLine', { saved: '21 минут' })}`,
    ],
  ])('today %d, recent %d words', async (today, recent, saved, label, times, width, words) => {
    await start({ usage_state: { value: usage(today, recent) } });
    expect(card().find('.saved').text()).toBe(saved);
    expect(card().text()).toContain(t(label));
    expect(card().text()).toContain(t('timeSaved.faster', { times }));
    expect(bar()).toContain(`width: ${width}`);
    expect(card().find('.words').text().replace(/\s+/g, ' ')).toBe(words);
  });

  it('shows the empty text and no pill with no words at all', async () => {
    await start({ usage_state: { value: usage(0, 0) } });
    expect(card().text()).toContain(t('timeSaved.empty'));
    expect(card().text()).not.toContain('×');
  });

  it('is hidden while "usage_state" fails and loads again on "usage://changed"', async () => {
    const bridge = await start({ usage_state: { sequence: [{ error: 'not available' }, { value: usage(41, 41) }] } });
    expect(page.wrapper.find('.engine').exists()).toBe(true);
    expect(card().exists()).toBe(false);
    await emit(bridge, 'usage://changed', null);
    expect(card().find('.saved').text()).toBe('41 секунд');
  });
});

describe('summary', () => {
  it('shows the basic shortcut, the activation and the language name', async () => {
    const bridge = await start({ settings_get: { value: { ...SETTINGS, activation: 'toggle', language: 'xx-SERVICE' } } });
    expect(page.wrapper.findAll('.shortcut-hint .kbd').map((k) => k.text())).toEqual(['Ctrl', 'Alt']);
    expect(page.wrapper.find('.shortcut-hint').text()).toContain(t('home.toggle'));
    expect(page.wrapper.find('.engine').text()).toContain(t('speech.engine', { language: 'xx-SERVICE' }));
    // "settings://changed" refreshes it; a failed refresh keeps the last one.
    bridge.reply('settings_get', { value: { ...SETTINGS, language: 'en-US' } });
    bridge.reply('shortcuts_get', { value: { ...SHORTCUTS, basic: { accelerator: 'Alt+Space', registered: true } } });
    await emit(bridge, 'settings://changed', SETTINGS);
    expect(page.wrapper.find('.engine').text()).toContain('English (US)');
    expect(page.wrapper.findAll('.shortcut-hint .kbd').map((k) => k.text())).toEqual(['Alt', 'Space']);
    expect(page.wrapper.find('.shortcut-hint').text()).toContain(t('home.hold'));
    bridge.reply('settings_get', { error: 'database task failed' });
    await emit(bridge, 'settings://changed', SETTINGS);
    expect(page.wrapper.find('.engine').text()).toContain('English (US)');
  });

  it('signing out swaps the test card for the sign-in card at once', async () => {
    const bridge = await start();
    expect(page.wrapper.find('.test-button').exists()).toBe(true);
    await emit(bridge, 'account://changed', { ...SIGNED_OUT });
    expect(page.wrapper.find('.test-button').exists()).toBe(false);
    expect(page.wrapper.text()).toContain(t('account.signedOutLead'));
    expect(page.wrapper.find('.engine').exists()).toBe(false);
  });
});

describe('speech test', () => {
  const button = () => page.wrapper.find('.test-button');
  const statusText = () => page.wrapper.find('.test-status').text();

  it('records while held and shows the result once it ends', async () => {
    const bridge = await start({ speech_test_start: { value: SESSION.started() }, speech_test_stop: { value: null } });
    await button().trigger('pointerdown');
    await settle();
    expect(button().attributes('aria-pressed')).toBe('true');
    expect(statusText()).toBe(t('speech.listening'));
    await emit(bridge, 'session://event', SESSION.level(0.043));
    expect(page.wrapper.findComponent({ name: 'Ribbon' }).exists()).toBe(true);
    await button().trigger('pointerup');
    await settle();
    expect(bridge.invoked().filter((c) => c.startsWith('speech_test'))).toEqual(['speech_test_start', 'speech_test_stop']);
    expect(statusText()).toBe(t('overlay.finalizing'));
    expect(button().attributes('disabled')).toBeDefined();
    await emit(bridge, 'session://final', SESSION.result('Сайн байна уу'));
    await emit(bridge, 'session://event', SESSION.end());
    expect(statusText()).toBe(t('speech.pressHold'));
    expect(page.wrapper.find('.test-result').text()).toContain('Сайн байна уу');
    expect(button().attributes('disabled')).toBeUndefined();
  });

  it('a release before the start answers stops the test once it does', async () => {
    const bridge = await start({ speech_test_start: { held: true }, speech_test_stop: { value: null } });
    await button().trigger('pointerdown');
    await button().trigger('pointerup');
    await settle();
    expect(bridge.invoked()).not.toContain('speech_test_stop');
    bridge.settle('speech_test_start', { value: SESSION.started() });
    await settle();
    expect(bridge.invoked().filter((c) => c.startsWith('speech_test'))).toEqual(['speech_test_start', 'speech_test_stop']);
    expect(statusText()).toBe(t('overlay.finalizing'));
    await emit(bridge, 'session://event', SESSION.end());
    expect(statusText()).toBe(t('speech.pressHold'));
  });

  it.each(['pointerleave', 'pointercancel'])('%s stops the test as a release does', async (event) => {
    const bridge = await start({ speech_test_start: { value: SESSION.started() }, speech_test_stop: { error: 'not available' } });
    await button().trigger('pointerdown');
    await settle();
    await button().trigger(event);
    await settle();
    expect(bridge.invoked()).toContain('speech_test_stop');
    // A failed stop shows nothing; the test waits for "end".
    expect(statusText()).toBe(t('overlay.finalizing'));
    expect(page.wrapper.find('[role="alert"]').exists()).toBe(false);
  });

  it('ignores a press while finishing', async () => {
    const bridge = await start({ speech_test_start: { value: SESSION.started() }, speech_test_stop: { value: null } });
    await button().trigger('pointerdown');
    await settle();
    await button().trigger('pointerup');
    await button().trigger('pointerdown');
    await settle();
    expect(bridge.invoked().filter((c) => c === 'speech_test_start')).toHaveLength(1);
  });

  // code, user agent, message key, offers the microphone settings
  it.each([
    ['mic-permission-missing', MAC_UA, 'errors.mic-permission-missing.mac', true],
    ['mic-permission-missing', LINUX_UA, 'errors.mic-permission-missing.windows', true],
    ['signed-out', LINUX_UA, 'errors.signed-out', false],
    ['engine-unavailable', LINUX_UA, 'errors.engine-unavailable', false],
  ])('a start refused with %s on %s shows %s', async (code, ua, key, action) => {
    useUserAgent(ua);
    const bridge = await start({ speech_test_start: { error: code }, open_mic_settings: { value: null } });
    await button().trigger('pointerdown');
    await settle();
    expect(page.wrapper.find('.card [role="alert"]').text()).toBe(t(key));
    expect(button().attributes('aria-pressed')).toBe('false');
    const micButton = page.wrapper.findAll('.card button').find((b) => b.text() === t('errorCard.micSettings'));
    expect(Boolean(micButton)).toBe(action);
    if (action) {
      await micButton.trigger('click');
      expect(bridge.invoked()).toContain('open_mic_settings');
    }
  });

  it('an error event shows its message and leaves the test running until "end"', async () => {
    const bridge = await start({ speech_test_start: { value: SESSION.started() } });
    await button().trigger('pointerdown');
    await settle();
    await emit(bridge, 'session://event', SESSION.error('network'));
    expect(page.wrapper.find('.card [role="alert"]').text()).toBe(t('errors.network'));
    expect(button().attributes('aria-pressed')).toBe('true');
  });

  // A microphone that fails at once: its "error" and "end" can come before
  // the start's reply. Either way round the test ends, not stuck finishing.
  it.each([
    ['after the reply', false],
    ['before the reply', true],
  ])('a test whose error and end come %s ends with its message', async (_, early) => {
    const bridge = await start({ speech_test_start: { held: true }, speech_test_stop: { value: null } });
    await button().trigger('pointerdown');
    await settle();
    const failAtOnce = async () => {
      await emit(bridge, 'session://event', SESSION.error('mic-permission-missing'));
      await emit(bridge, 'session://final', SESSION.result(''));
      await emit(bridge, 'session://event', SESSION.end());
    };
    if (early) await failAtOnce();
    bridge.settle('speech_test_start', { value: SESSION.started() });
    await settle();
    if (!early) await failAtOnce();
    await button().trigger('pointerup');
    await settle();
    expect(statusText()).toBe(t('speech.pressHold'));
    expect(button().attributes('aria-pressed')).toBe('false');
    expect(button().attributes('disabled')).toBeUndefined();
    expect(page.wrapper.find('.card [role="alert"]').exists()).toBe(true);
    expect(bridge.invoked()).not.toContain('speech_test_stop');
  });

  it('events of another test are not taken for the running one', async () => {
    const bridge = await start({ speech_test_start: { held: true }, speech_test_stop: { value: null } });
    await button().trigger('pointerdown');
    await settle();
    // An earlier test, cancelled by this start, ends before the reply.
    await emit(bridge, 'session://final', SESSION.result('', 1));
    await emit(bridge, 'session://event', SESSION.end(1));
    bridge.settle('speech_test_start', { value: SESSION.started(2) });
    await settle();
    expect(statusText()).toBe(t('speech.listening'));
    await emit(bridge, 'session://event', SESSION.end(1));
    await emit(bridge, 'session://event', SESSION.level(0.3, 1));
    expect(statusText()).toBe(t('speech.listening'));
    expect(page.wrapper.findComponent({ name: 'Ribbon' }).props('level')).toBe(0);
    await button().trigger('pointerup');
    await emit(bridge, 'session://final', SESSION.result('Сайн', 2));
    await emit(bridge, 'session://event', SESSION.end(2));
    expect(statusText()).toBe(t('speech.pressHold'));
    expect(page.wrapper.find('.test-result').text()).toContain('Сайн');
  });

  it('a failed browser sign-in shows its message in the test card', async () => {
    const bridge = await start();
    await emit(bridge, 'auth://error', null);
    expect(page.wrapper.find('.card [role="alert"]').text()).toBe(t('account.loginFailed'));
  });

  it('the next press clears the message and the result', async () => {
    const bridge = await start({ speech_test_start: { sequence: [{ error: 'network' }, { value: SESSION.started() }] } });
    await button().trigger('pointerdown');
    await settle();
    await emit(bridge, 'session://final', SESSION.result('хуучин'));
    await button().trigger('pointerdown');
    await settle();
    expect(page.wrapper.find('.card [role="alert"]').exists()).toBe(false);
    expect(page.wrapper.find('.test-result').exists()).toBe(false);
  });
});
