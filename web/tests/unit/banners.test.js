import { describe, expect, it, vi } from 'vitest';
import { downloadPercent, showsUpdateBanner } from '../../src/pages/main/banners/update-banner.js';
import { announcement, remoteConfig, signedIn, UPDATE } from '../fixtures.js';
import { emit, openTab, t, useMainPage } from '../support/main-page.js';
import { advance, LINUX_UA, MAC_UA, settle, useUserAgent } from '../support/mock.js';

const page = useMainPage(() => {
  vi.setSystemTime(Date.parse('2026-12-16T10:00:30Z'));
  localStorage.clear();
});
const start = page.start;

const count = (bridge, name) => bridge.invoked().filter((c) => c === name).length;

describe('Accessibility warning', () => {
  it('shows on every tab until the poll sees the permission, then asks no more', async () => {
    const bridge = await start({
      accessibility_status: { sequence: [{ value: false }, { value: false }, { value: true }] },
      accessibility_request: { error: 'not available' },
    });
    expect(page.wrapper.find('.accessibility').exists()).toBe(true);
    await openTab(page.wrapper, 'settings');
    expect(page.wrapper.find('.accessibility').exists()).toBe(true);
    await page.wrapper.find('.accessibility button').trigger('click');
    expect(bridge.invoked()).toContain('accessibility_request');
    await advance(1999);
    expect(count(bridge, 'accessibility_status')).toBe(1);
    await advance(1);
    expect(count(bridge, 'accessibility_status')).toBe(2);
    expect(page.wrapper.find('.accessibility').exists()).toBe(true);
    await advance(2000);
    expect(page.wrapper.find('.accessibility').exists()).toBe(false);
    await advance(10_000);
    expect(count(bridge, 'accessibility_status')).toBe(3);
  });

  it.each([
    ['granted at creation', { value: true }],
    ['a failed question', { error: 'not available' }],
  ])('%s: no warning and no poll', async (_, reply) => {
    const bridge = await start({ accessibility_status: reply });
    await advance(10_000);
    expect(page.wrapper.find('.accessibility').exists()).toBe(false);
    expect(count(bridge, 'accessibility_status')).toBe(1);
  });

  it('the poll stops with the window', async () => {
    const bridge = await start({ accessibility_status: { value: false } });
    page.wrapper.unmount();
    page.wrapper = null;
    await advance(10_000);
    expect(count(bridge, 'accessibility_status')).toBe(1);
  });
});

describe('ErrorCard', () => {
  // code, user agent, shown, message key, action button
  it.each([
    ['mic-permission-missing', MAC_UA, true, 'errors.mic-permission-missing.mac', 'errorCard.micSettings'],
    ['mic-permission-missing', LINUX_UA, true, 'errors.mic-permission-missing.windows', 'errorCard.micSettings'],
    ['signed-out', LINUX_UA, true, 'errors.signed-out', 'errorCard.signIn'],
    ['audio-capture', LINUX_UA, true, 'errors.audio-capture', null],
    ['service-not-allowed', LINUX_UA, true, 'errors.service-not-allowed', null],
    ['network', LINUX_UA, false],
    ['inject-blocked', LINUX_UA, false],
    [null, LINUX_UA, false],
  ])('outcome %j on %s', async (code, ua, shown, key, action) => {
    useUserAgent(ua);
    const bridge = await start();
    await emit(bridge, 'session://outcome', { code: 'audio-capture' });
    await emit(bridge, 'session://outcome', { code });
    const card = page.wrapper.find('.error-card');
    expect(card.exists()).toBe(shown);
    if (!shown) return;
    expect(card.attributes('role')).toBe('alert');
    expect(card.text()).toContain(t(key));
    const buttons = card.findAll('button.btn-primary').map((b) => b.text());
    expect(buttons).toEqual(action ? [t(action)] : []);
  });

  it.each([
    ['mic-permission-missing', 'open_mic_settings'],
    ['signed-out', 'auth_login'],
  ])('the action of %s invokes %s', async (code, command) => {
    const bridge = await start({ [command]: { error: 'not available' } });
    await emit(bridge, 'session://outcome', { code });
    await page.wrapper.find('.error-card button.btn-primary').trigger('click');
    await settle();
    expect(bridge.invoked()).toContain(command);
  });

  it('the close button clears it; signing in clears "signed-out" only', async () => {
    const bridge = await start();
    await emit(bridge, 'session://outcome', { code: 'audio-capture' });
    await emit(bridge, 'account://changed', signedIn());
    expect(page.wrapper.find('.error-card').exists()).toBe(true);
    await page.wrapper.find(`.error-card [aria-label="${t('errorCard.dismiss')}"]`).trigger('click');
    expect(page.wrapper.find('.error-card').exists()).toBe(false);
    await emit(bridge, 'session://outcome', { code: 'signed-out' });
    await emit(bridge, 'account://changed', { state: 'signedOut' });
    expect(page.wrapper.find('.error-card').exists()).toBe(true);
    await emit(bridge, 'account://changed', signedIn());
    expect(page.wrapper.find('.error-card').exists()).toBe(false);
  });
});

describe('Announcements', () => {
  const shown = () => page.wrapper.findAll('.announcement').map((a) => a.find('.message').text());

  it('follows the time window with a clock of one minute', async () => {
    const config = remoteConfig({
      announcements: [
        announcement({ id: 'ends', message: 'ends', endsAt: '2026-12-16T10:01:00Z' }),
        announcement({ id: 'starts', message: 'starts', startsAt: '2026-12-16T10:01:00Z' }),
      ],
    });
    await start({ remote_config: { value: config } });
    expect(shown()).toEqual(['ends']);
    await advance(59_000);
    expect(shown()).toEqual(['ends']);
    await advance(1_000); // 10:01:30, past the boundary at 10:01:00
    expect(shown()).toEqual(['starts']);
  });

  it('keeps two with one id apart and dismisses by id, except "critical"', async () => {
    const config = remoteConfig({
      announcements: [
        announcement({ id: 'same', level: 'warning', message: 'first' }),
        announcement({ id: 'same', level: 'info', message: 'second' }),
        announcement({ id: 'crit', level: 'critical', message: 'critical' }),
      ],
    });
    const bridge = await start({ remote_config: { value: config } });
    expect(shown()).toEqual(['first', 'second', 'critical']);
    expect(page.wrapper.findAll('.announcement').map((a) => a.attributes('role'))).toEqual(['alert', 'status', 'alert']);
    const critical = page.wrapper.findAll('.announcement')[2];
    expect(critical.find('.dismiss').exists()).toBe(false);
    // A new configuration with the second one changed patches its own section.
    await emit(
      bridge,
      'remote://config',
      remoteConfig({
        announcements: [config.announcements[0], { ...config.announcements[1], message: 'second, changed' }, config.announcements[2]],
      }),
    );
    expect(shown()).toEqual(['first', 'second, changed', 'critical']);
    await page.wrapper.findAll('.announcement')[0].find('.dismiss').trigger('click');
    expect(shown()).toEqual(['critical']);
    expect(JSON.parse(localStorage.getItem('dismissedAnnouncements'))).toEqual(['same']);
  });

  it('a "critical" one shows although its id was dismissed', async () => {
    localStorage.setItem('dismissedAnnouncements', JSON.stringify(['a1', 'a2']));
    const config = remoteConfig({
      announcements: [announcement({ id: 'a1', level: 'critical', message: 'c' }), announcement({ id: 'a2', message: 'i' })],
    });
    await start({ remote_config: { value: config } });
    expect(shown()).toEqual(['c']);
  });

  it('a link opens the web path, labelled "announcements.open" without a label', async () => {
    const config = remoteConfig({
      announcements: [announcement({ id: 'l1', link: '/faq' }), announcement({ id: 'l2', link: '/news', linkLabel: 'Мэдээ' })],
    });
    const bridge = await start({ remote_config: { value: config }, open_web: { error: 'invalid path' } });
    const links = page.wrapper.findAll('.announcement .link');
    expect(links.map((l) => l.text())).toEqual([t('announcements.open'), 'Мэдээ']);
    await links[0].trigger('click');
    await settle();
    expect(bridge.calls).toContainEqual({ invoke: 'open_web', args: { path: '/faq' } });
  });

  it.each([
    ['0.4.0', true],
    ['0.3.10', true],
    ['0.3.1', false],
    ['v0.4.0', false],
    [null, false],
  ])('minimum %j: outdated banner %s', async (minimum, outdated) => {
    await start({ remote_config: { value: remoteConfig({ minApiVersion: minimum }) } });
    expect(page.wrapper.find('.outdated').exists()).toBe(outdated);
  });

  it("the outdated banner's button opens Settings and checks for an update", async () => {
    const bridge = await start({
      remote_config: { value: remoteConfig({ minApiVersion: '0.4.0' }) },
      update_check: { value: UPDATE.required },
    });
    await page.wrapper.find('.outdated button').trigger('click');
    await settle();
    expect(page.wrapper.find('.settings-view').exists()).toBe(true);
    expect(bridge.invoked()).toContain('update_check');
    expect(page.wrapper.find('.update-banner').text()).toContain(t('update.required'));
  });

  it('shows nothing without a configuration, and a later one brings it in', async () => {
    const bridge = await start({ remote_config: { error: 'not available' } });
    expect(page.wrapper.find('.announcement').exists()).toBe(false);
    await emit(bridge, 'remote://config', remoteConfig({ announcements: [announcement({ message: 'later' })] }));
    expect(shown()).toEqual(['later']);
  });

  it('the clock stops with the tab', async () => {
    const clear = vi.spyOn(globalThis, 'clearInterval');
    await start();
    await openTab(page.wrapper, 'history');
    expect(clear).toHaveBeenCalled();
  });
});

describe('UpdateBanner', () => {
  it.each([
    ['idle', UPDATE.idle, false, null],
    ['checking', UPDATE.checking, false, null],
    ['upToDate', UPDATE.upToDate, false, null],
    ['failed check', UPDATE.checkFailed, false, null],
    ['available', UPDATE.available, true, t('update.available', { version: '0.3.2' })],
    ['512 of 2048', UPDATE.downloading, true, t('update.downloadingPct', { pct: 25 })],
    ['total null', UPDATE.downloadingUnknown, true, t('update.downloading')],
    ['total 0', UPDATE.downloadingZero, true, t('update.downloading')],
    ['past the total', { ...UPDATE.downloading, downloaded: 4096 }, true, t('update.downloadingPct', { pct: 100 })],
    ['a fraction', { ...UPDATE.downloading, downloaded: 2047 }, true, t('update.downloadingPct', { pct: 99 })],
    ['waiting', UPDATE.waiting, true, t('update.waiting')],
    ['installing', UPDATE.installing, true, t('update.installing')],
    ['failed install', UPDATE.installFailed, true, t('update.available', { version: '0.3.2' })],
  ])('%s', async (_, status, shown, title) => {
    const bridge = await start();
    await emit(bridge, 'update://status', status);
    const banner = page.wrapper.find('.update-banner');
    expect(banner.exists()).toBe(shown);
    expect(showsUpdateBanner(status)).toBe(shown);
    if (shown) expect(banner.find('.title').text()).toBe(title);
    if (status.state === 'downloading') {
      expect(banner.find('.sliding').exists()).toBe(downloadPercent(status) === null);
    }
  });

  it('keeps the notes as text with their line breaks, and the install-failed text', async () => {
    const bridge = await start();
    await emit(bridge, 'update://status', UPDATE.available);
    expect(page.wrapper.find('.update-banner .notes').text()).toBe('Шинэ зүйлс\nАлдаа засав');
    await emit(bridge, 'update://status', UPDATE.installFailed);
    expect(page.wrapper.find('.update-banner .failure').text()).toBe(t('update.failed.install-failed'));
  });

  it.each([
    ['busy', t('update.failed.other')],
    ['not-configured', t('update.failed.not-configured')],
    ['download-failed', null],
    ['install-failed', null],
  ])('an install refused with %j shows %j', async (code, text) => {
    const bridge = await start({ update_install: { sequence: [{ error: code }, { value: null }] } });
    await emit(bridge, 'update://status', UPDATE.available);
    await page.wrapper.find('.update-banner button').trigger('click');
    await settle();
    const line = page.wrapper.find('.update-banner .install-failure');
    expect(line.exists() ? line.text() : null).toBe(text);
    // Trying again clears the line first.
    await page.wrapper.find('.update-banner button').trigger('click');
    await settle();
    expect(page.wrapper.find('.update-banner .install-failure').exists()).toBe(false);
  });
});
