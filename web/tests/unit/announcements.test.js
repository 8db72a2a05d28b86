import { beforeEach, describe, expect, it, vi } from 'vitest';
import { DISMISSED_KEY, loadDismissed, saveDismissed, visibleAnnouncements } from '../../src/runtime/announcements.js';
import { compareVersions, isOutdated } from '../../src/runtime/versions.js';

const NOW = Date.parse('2026-03-01T12:00:00Z');

describe('visibleAnnouncements', () => {
  it.each([
    ['no times', {}, [], true],
    ['starts now', { startsAt: '2026-03-01T12:00:00Z' }, [], true],
    ['starts a second later', { startsAt: '2026-03-01T12:00:01Z' }, [], false],
    ['ends now', { endsAt: '2026-03-01T12:00:00Z' }, [], false],
    ['ends a second later', { endsAt: '2026-03-01T12:00:01Z' }, [], true],
    ['ended yesterday', { endsAt: '2026-02-28T12:00:00Z' }, [], false],
    ['empty times', { startsAt: '', endsAt: '' }, [], true],
    ['unreadable start', { startsAt: 'soon' }, [], true],
    ['unreadable end', { endsAt: 'never' }, [], true],
    ['dismissed', {}, ['a1'], false],
    ['dismissed but critical', { level: 'critical' }, ['a1'], true],
    ['critical yet ended', { level: 'critical', endsAt: '2026-03-01T11:00:00Z' }, [], false],
    ['other id dismissed', {}, ['b2'], true],
  ])('%s', (_, fields, dismissed, shown) => {
    const announcement = { id: 'a1', level: 'info', ...fields };
    expect(visibleAnnouncements([announcement], NOW, new Set(dismissed))).toEqual(shown ? [announcement] : []);
  });

  it('keeps list order', () => {
    const list = [{ id: 'c' }, { id: 'a' }, { id: 'b' }];
    expect(visibleAnnouncements(list, NOW, new Set(['a'])).map((a) => a.id)).toEqual(['c', 'b']);
  });
});

describe('dismissed announcements', () => {
  beforeEach(() => localStorage.clear());

  it('keeps the last 50 of 51 dismissals, in order', () => {
    for (let i = 1; i <= 51; i++) {
      const dismissed = loadDismissed();
      dismissed.add(`id-${i}`);
      saveDismissed(dismissed);
    }
    const stored = JSON.parse(localStorage.getItem(DISMISSED_KEY));
    expect(stored).toHaveLength(50);
    expect(stored[0]).toBe('id-2');
    expect(stored[49]).toBe('id-51');
    expect(loadDismissed().has('id-1')).toBe(false);
  });

  it.each([
    ['missing', null],
    ['not JSON', '[oops'],
    ['an object', '{"a":1}'],
    ['null', 'null'],
    ['a text', '"id-1"'],
  ])('reads %s as the empty set', (_, raw) => {
    if (raw !== null) localStorage.setItem(DISMISSED_KEY, raw);
    expect(loadDismissed()).toEqual(new Set());
  });

  it('reads an array as the set of its elements', () => {
    localStorage.setItem(DISMISSED_KEY, '["a","b","a"]');
    expect(loadDismissed()).toEqual(new Set(['a', 'b']));
  });

  it('ignores storage that fails', () => {
    const get = vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    const set = vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(loadDismissed()).toEqual(new Set());
    expect(() => saveDismissed(new Set(['x']))).not.toThrow();
    get.mockRestore();
    set.mockRestore();
  });
});

describe('versions', () => {
  it.each([
    ['0.3.1', '0.3.1', 0],
    ['0.3.1', '0.3.10', -1],
    ['0.3.10', '0.3.9', 1],
    ['1.0.0', '0.99.99', 1],
    ['0.3.1', '0.4.0', -1],
    ['2.0.0', '10.0.0', -1],
    ['0.3.01', '0.3.1', 0],
    ['99999999999999999999.0.0', '99999999999999999998.0.0', 1],
    ['0.3.1', '0.4', 0],
    ['0.3.1', 'v0.4.0', 0],
    ['0.3.1', '0.4.0-beta', 0],
    ['0.3.1', ' 0.4.0', 0],
    ['0.3.1', '0.4.0.1', 0],
    ['0.3.1', '0..1', 0],
    ['0.3.1', '٠.٤.٠', 0],
    ['', '0.4.0', 0],
  ])('compareVersions(%s, %s) is %i', (a, b, expected) => {
    expect(compareVersions(a, b)).toBe(expected);
  });

  it.each([
    ['0.3.1', '0.3.10', true],
    ['0.3.1', '0.3.1', false],
    ['0.3.1', '0.3.0', false],
    ['0.3.1', '0.4', false],
    ['0.3.1', 'v0.4.0', false],
    ['0.3.1', '', false],
    ['0.3.1', null, false],
    ['0.3.1', undefined, false],
  ])('isOutdated(%s, %s) is %s', (app, minimum, expected) => {
    expect(isOutdated(app, minimum)).toBe(expected);
  });
});
