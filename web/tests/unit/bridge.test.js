import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, version } from '../../src/bridge/index.js';

// A stand-in for the web view's message handler: records each request and
// answers with what the test queued for its kind or command.
function installTransport(answer) {
  const requests = [];
  const postMessage = vi.fn(async (text) => {
    const request = JSON.parse(text);
    requests.push(request);
    return answer(request);
  });
  window.webkit = { messageHandlers: { taviren: { postMessage } } };
  return requests;
}

const ok = (value) => JSON.stringify({ ok: true, value });
const fail = (error) => JSON.stringify({ ok: false, error });
const dispatch = (event, payload) => window.__tavirenBridge.dispatch(event, payload);

afterEach(() => {
  delete window.webkit;
});

describe('invoke', () => {
  it('sends the command with its arguments and resolves with the value', async () => {
    const requests = installTransport(() => ok({ theme: 'dark' }));
    await expect(invoke('settings_get')).resolves.toEqual({ theme: 'dark' });
    await expect(invoke('open_page', { key: 'pricing' })).resolves.toEqual({ theme: 'dark' });
    expect(requests).toEqual([
      { kind: 'invoke', cmd: 'settings_get', args: {} },
      { kind: 'invoke', cmd: 'open_page', args: { key: 'pricing' } },
    ]);
  });

  it.each([
    ['a null value', () => ok(null), null],
    ['a missing value as null', () => JSON.stringify({ ok: true }), null],
    ['an object reply', () => ({ ok: true, value: 3 }), 3],
  ])('resolves %s', async (_, answer, expected) => {
    installTransport(answer);
    await expect(invoke('x')).resolves.toEqual(expected);
  });

  it.each([
    ['the command error', () => fail('signed-out'), 'signed-out'],
    ['the refusal text', () => fail('Command settings_get not allowed by ACL'), 'Command settings_get not allowed by ACL'],
    ['a rejected transport as its message', () => Promise.reject(new Error('handler gone')), 'handler gone'],
    ['a rejected transport string', () => Promise.reject('plain'), 'plain'],
    ['a reply that is not JSON', () => 'not json', 'malformed bridge reply'],
    ['a reply without an envelope', () => '42', 'malformed bridge reply'],
  ])('rejects with %s', async (_, answer, expected) => {
    installTransport(answer);
    await expect(invoke('settings_get')).rejects.toBe(expected);
  });

  it('rejects when the page has no bridge', async () => {
    await expect(invoke('settings_get')).rejects.toBe('bridge unavailable');
  });

  it('reads the version', async () => {
    const requests = installTransport(() => ok('0.3.1'));
    await expect(version()).resolves.toBe('0.3.1');
    expect(requests).toEqual([{ kind: 'version' }]);
  });
});

describe('listen', () => {
  let requests;
  beforeEach(() => {
    requests = installTransport(() => ok(null));
  });

  it('holds one native subscription per event for many handlers', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const stopFirst = await listen('remote://strings', first);
    const stopSecond = await listen('remote://strings', second);
    dispatch('remote://strings', { a: 1 });
    dispatch('remote://config', { b: 2 });
    expect(first).toHaveBeenCalledWith({ a: 1 });
    expect(second).toHaveBeenCalledWith({ a: 1 });
    expect(first).toHaveBeenCalledTimes(1);

    stopFirst();
    stopFirst();
    dispatch('remote://strings', 'again');
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);

    stopSecond();
    await Promise.resolve();
    dispatch('remote://strings', 'late');
    expect(second).toHaveBeenCalledTimes(2);
    expect(requests).toEqual([
      { kind: 'listen', event: 'remote://strings' },
      { kind: 'unlisten', event: 'remote://strings' },
    ]);
  });

  it('a second handler waits for the pending native subscription', async () => {
    let release;
    window.webkit.messageHandlers.taviren.postMessage = vi.fn(
      () => new Promise((resolve) => (release = () => resolve(ok(null)))),
    );
    let settled = false;
    const first = listen('session://outcome', () => {});
    const second = listen('session://outcome', () => {}).then((stop) => ((settled = true), stop));
    await Promise.resolve();
    expect(settled).toBe(false);
    release();
    await Promise.all([first, second]);
    expect(settled).toBe(true);
    expect(window.webkit.messageHandlers.taviren.postMessage).toHaveBeenCalledTimes(1);
  });

  it('a refused subscription rejects, delivers nothing, and a later one asks again', async () => {
    installTransport((request) => (request.kind === 'listen' ? fail('Command listen not allowed by ACL') : ok(null)));
    const handler = vi.fn();
    await expect(listen('update://status', handler)).rejects.toBe('Command listen not allowed by ACL');
    dispatch('update://status', {});
    expect(handler).not.toHaveBeenCalled();
    const again = installTransport(() => ok(null));
    await listen('update://status', handler);
    dispatch('update://status', { state: 'idle' });
    expect(handler).toHaveBeenCalledWith({ state: 'idle' });
    expect(again).toEqual([{ kind: 'listen', event: 'update://status' }]);
  });

  it('a throwing handler does not keep the event from the others', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await listen('usage://changed', () => {
      throw new Error('boom');
    });
    await listen('usage://changed', after);
    dispatch('usage://changed', 1);
    expect(after).toHaveBeenCalledWith(1);
    expect(error).toHaveBeenCalled();
    error.mockRestore();
  });
});
