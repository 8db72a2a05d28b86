import { afterEach, describe, expect, it, vi } from 'vitest';
import { invoke, listen, version } from '../../src/bridge/index.js';

// A stand-in for the transport the web view injects.
function installTransport({ reply = async () => null } = {}) {
  const handlers = new Map();
  const ipc = {
    invoke: vi.fn(reply),
    listen: vi.fn(async (event, handler) => {
      handlers.set(event, handler);
      return vi.fn(() => handlers.delete(event));
    }),
    emit: (event, payload) => handlers.get(event)?.({ event, payload }),
  };
  window.__TAVIREN_IPC__ = ipc;
  return ipc;
}

afterEach(() => {
  delete window.__TAVIREN_IPC__;
});

describe('bridge', () => {
  it('passes a command and its arguments through and resolves with the reply', async () => {
    const ipc = installTransport({ reply: async (cmd) => ({ cmd }) });
    await expect(invoke('open_page', { key: 'pricing' })).resolves.toEqual({ cmd: 'open_page' });
    await expect(invoke('settings_get')).resolves.toEqual({ cmd: 'settings_get' });
    expect(ipc.invoke.mock.calls).toEqual([
      ['open_page', { key: 'pricing' }],
      ['settings_get', {}],
    ]);
  });

  it.each(['signed-out', 'Command settings_get not allowed by ACL'])('rejects with the failure text %j', async (text) => {
    installTransport({ reply: () => Promise.reject(text) });
    await expect(invoke('settings_get')).rejects.toBe(text);
  });

  it('rejects every call when the page has no bridge', async () => {
    await expect(invoke('settings_get')).rejects.toBe('native bridge not available');
    await expect(listen('remote://strings', () => {})).rejects.toBe('native bridge not available');
  });

  it('hands the handler the payload of each event and ends with unlisten', async () => {
    const ipc = installTransport();
    const handler = vi.fn();
    const unlisten = await listen('remote://strings', handler);
    ipc.emit('remote://strings', { brand: { name: 'X' } });
    ipc.emit('remote://strings', null);
    expect(handler.mock.calls).toEqual([[{ brand: { name: 'X' } }], [null]]);
    unlisten();
    ipc.emit('remote://strings', 'late');
    expect(handler).toHaveBeenCalledTimes(2);
    expect(ipc.listen.mock.calls[0][0]).toBe('remote://strings');
  });

  it('reads the version through the framework command', async () => {
    const ipc = installTransport({ reply: async () => '0.3.1' });
    await expect(version()).resolves.toBe('0.3.1');
    expect(ipc.invoke).toHaveBeenCalledWith('app|version', {});
  });
});
