// The transport the web view injects into every page (config/bridge/transport.js),
// run as the program runs it: a script in a fresh window whose WebKit message
// handlers are stand-ins the test answers.
import { Window } from 'happy-dom';
import { afterEach, describe, expect, it, vi } from 'vitest';
import SOURCE from '../../../config/bridge/transport.js?raw';

const windows = [];

afterEach(async () => {
  await Promise.all(windows.splice(0).map((win) => win.happyDOM.close()));
});

// A window with the transport injected. Every posted command waits in `posted`
// until the test answers it with native's reply text or rejects it.
function page({ transparent = false } = {}) {
  const win = new Window({ url: 'app://localhost/index.html' });
  windows.push(win);
  const posted = [];
  const opened = [];
  const shaped = [];
  win.webkit = {
    messageHandlers: {
      ...(transparent ? { tvShape: { postMessage: (text) => shaped.push(JSON.parse(text)) } } : {}),
      tvInvoke: {
        postMessage: (text) =>
          new Promise((resolve, reject) => {
            posted.push({ ...JSON.parse(text), resolve, reject });
          }),
      },
      tvOpen: { postMessage: (text) => opened.push(JSON.parse(text).url) },
    },
  };
  win.eval(SOURCE);
  const ipc = win.__TAVIREN_IPC__;
  // Answers the posted call of `cmd` that is still waiting, the oldest first.
  const answer = (cmd, reply) => {
    const index = posted.findIndex((call) => call.cmd === cmd);
    const [call] = posted.splice(index, 1);
    call.resolve(typeof reply === 'string' ? reply : JSON.stringify(reply));
  };
  const commands = () => posted.map(({ cmd, args }) => ({ cmd, args }));
  return { win, ipc, posted, opened, shaped, answer, commands };
}

// Lets the transport's promise reactions run.
const settle = () => new Promise((resolve) => setTimeout(resolve, 10));

describe('invoke', () => {
  it('sends the command and its arguments, {} when there are none', async () => {
    const { ipc, commands } = page();
    ipc.invoke('settings_get');
    ipc.invoke('open_page', { key: 'pricing' });
    expect(commands()).toEqual([
      { cmd: 'settings_get', args: {} },
      { cmd: 'open_page', args: { key: 'pricing' } },
    ]);
  });

  it('settles each call with its own reply when replies come out of order', async () => {
    const { ipc, answer } = page();
    const first = ipc.invoke('history_list', { query: 'a' });
    const second = ipc.invoke('history_list', { query: 'b' });
    const third = ipc.invoke('usage_get');
    answer('usage_get', { ok: true, value: { words: 3 } });
    answer('history_list', { ok: false, error: 'database task failed' });
    answer('history_list', { ok: true, value: ['b'] });
    await expect(third).resolves.toEqual({ words: 3 });
    await expect(first).rejects.toBe('database task failed');
    await expect(second).resolves.toEqual(['b']);
  });

  it.each([
    ['a refusal', { ok: false, error: 'Command settings_get not allowed by ACL' }, 'Command settings_get not allowed by ACL'],
    ['an argument error', { ok: false, error: 'missing field `key`' }, 'missing field `key`'],
    ['a reply of null', { ok: true, value: null }, null],
  ])('passes %s through as native wrote it', async (_, reply, expected) => {
    const { ipc, answer } = page();
    const call = ipc.invoke('settings_get');
    answer('settings_get', reply);
    if (reply.ok) await expect(call).resolves.toBe(expected);
    else await expect(call).rejects.toBe(expected);
  });

  it.each([
    ['a text', 'no reply', 'no reply'],
    ['an error', new Error('the page went away'), 'the page went away'],
  ])('rejects with text when the message channel fails with %s', async (_, failure, expected) => {
    const { ipc, posted } = page();
    const call = ipc.invoke('settings_get');
    posted[0].reject(failure);
    await expect(call).rejects.toBe(expected);
  });

  it('rejects, and does not hang, on a reply that is not JSON', async () => {
    const { ipc, answer } = page();
    const call = ipc.invoke('settings_get');
    answer('settings_get', '{"ok":tru');
    await expect(call).rejects.toMatchObject({ name: 'SyntaxError' });
  });
});

describe('events', () => {
  it('subscribes once per event, delivers to every listener, and unsubscribes after the last', async () => {
    const { ipc, answer, commands } = page();
    const first = vi.fn();
    const second = vi.fn();
    const listening = ipc.listen('history://changed', first);
    expect(commands()).toEqual([{ cmd: 'event|listen', args: { event: 'history://changed' } }]);
    answer('event|listen', { ok: true, value: null });
    const stopFirst = await listening;
    const stopSecond = await ipc.listen('history://changed', second);
    expect(commands()).toEqual([]);

    ipc.__dispatch('history://changed', { id: 'h1' });
    expect(first).toHaveBeenCalledWith({ event: 'history://changed', payload: { id: 'h1' } });
    expect(second).toHaveBeenCalledWith({ event: 'history://changed', payload: { id: 'h1' } });

    stopFirst();
    stopFirst();
    ipc.__dispatch('history://changed', null);
    expect(first).toHaveBeenCalledTimes(1);
    expect(second).toHaveBeenCalledTimes(2);
    expect(commands()).toEqual([]);

    stopSecond();
    expect(commands()).toEqual([{ cmd: 'event|unlisten', args: { event: 'history://changed' } }]);
    ipc.__dispatch('history://changed', 'late');
    expect(second).toHaveBeenCalledTimes(2);
  });

  it('keeps listeners of one event apart from another', async () => {
    const { ipc, answer } = page();
    const strings = vi.fn();
    const usage = vi.fn();
    const a = ipc.listen('remote://strings', strings);
    const b = ipc.listen('usage://changed', usage);
    answer('event|listen', { ok: true, value: null });
    answer('event|listen', { ok: true, value: null });
    await Promise.all([a, b]);
    ipc.__dispatch('usage://changed', 7);
    expect(strings).not.toHaveBeenCalled();
    expect(usage).toHaveBeenCalledWith({ event: 'usage://changed', payload: 7 });
  });

  it('rejects a refused subscription with its text and leaves no listener behind', async () => {
    const { ipc, answer, commands } = page();
    const handler = vi.fn();
    const listening = ipc.listen('auth://changed', handler);
    answer('event|listen', { ok: false, error: 'Command event|listen not allowed by ACL' });
    await expect(listening).rejects.toBe('Command event|listen not allowed by ACL');
    ipc.__dispatch('auth://changed', {});
    expect(handler).not.toHaveBeenCalled();
    // The next listener asks again.
    ipc.listen('auth://changed', handler);
    expect(commands()).toEqual([{ cmd: 'event|listen', args: { event: 'auth://changed' } }]);
  });

  it('subscribes again after the last listener went', async () => {
    const { ipc, answer, commands } = page();
    const listening = ipc.listen('sync://status', () => {});
    answer('event|listen', { ok: true, value: null });
    (await listening)();
    answer('event|unlisten', { ok: true, value: null });
    ipc.listen('sync://status', () => {});
    expect(commands()).toEqual([{ cmd: 'event|listen', args: { event: 'sync://status' } }]);
  });

  it('still delivers to the other listeners when one throws, and ignores events nobody listens to', async () => {
    const { win, ipc, answer } = page();
    const errors = vi.spyOn(win.console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    const listening = ipc.listen('ai://delta', () => {
      throw new Error('listener failed');
    });
    answer('event|listen', { ok: true, value: null });
    await listening;
    await ipc.listen('ai://delta', after);
    ipc.__dispatch('ai://delta', 'x');
    ipc.__dispatch('nobody://listens', 'y');
    expect(after).toHaveBeenCalledWith({ event: 'ai://delta', payload: 'x' });
    expect(errors).toHaveBeenCalledTimes(1);
  });

  it('swallows a failed unsubscription', async () => {
    const { ipc, answer, posted } = page();
    const listening = ipc.listen('ai://done', () => {});
    answer('event|listen', { ok: true, value: null });
    (await listening)();
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    try {
      posted[0].reject('gone');
      await settle();
    } finally {
      process.off('unhandledRejection', unhandled);
    }
    expect(unhandled).not.toHaveBeenCalled();
  });
});

describe('the bridge object', () => {
  it('cannot be replaced by a page script, nor injected twice', () => {
    const { win, ipc } = page();
    for (const attempt of [
      'window.__TAVIREN_IPC__ = { invoke() {} }',
      'delete window.__TAVIREN_IPC__',
      "Object.defineProperty(window, '__TAVIREN_IPC__', { value: { invoke() {} } })",
    ]) {
      win.eval(`try { ${attempt}; } catch {}`);
    }
    win.eval(SOURCE);
    expect(win.__TAVIREN_IPC__).toBe(ipc);
    expect(Object.isFrozen(ipc)).toBe(true);
  });

  it('is not defined outside the web view', () => {
    const win = new Window({ url: 'app://localhost/index.html' });
    windows.push(win);
    win.eval(SOURCE);
    expect(win.__TAVIREN_IPC__).toBeUndefined();
  });
});

describe('the window shape', () => {
  it("goes to a transparent window with the window's key, and nowhere in another window", () => {
    const boxes = [{ x: 12, y: 21, width: 243, height: 51, radius: 9999 }];
    const transparent = page({ transparent: true });
    transparent.ipc.shape(boxes);
    transparent.ipc.shape([]);
    expect(transparent.shaped).toEqual([
      { boxes, key: '__TV_FRAME_KEY__' },
      { boxes: [], key: '__TV_FRAME_KEY__' },
    ]);
    const plain = page();
    expect(() => plain.ipc.shape(boxes)).not.toThrow();
    expect(plain.posted).toEqual([]);
  });
});

describe('links', () => {
  it.each([
    ['target _blank', { href: 'https://taviren.mn/pricing', target: '_blank' }, {}, 'https://taviren.mn/pricing'],
    ['Ctrl held', { href: 'https://taviren.mn/' }, { ctrlKey: true }, 'https://taviren.mn/'],
    ['Shift held, mail', { href: 'mailto:help@taviren.mn' }, { shiftKey: true }, 'mailto:help@taviren.mn'],
    ['a plain click', { href: 'https://taviren.mn/' }, {}, null],
    ['another button', { href: 'https://taviren.mn/', target: '_blank' }, { button: 1 }, null],
    ['Alt held', { href: 'https://taviren.mn/', target: '_blank' }, { altKey: true }, null],
    ['a page of the program', { href: '/history', target: '_blank' }, {}, null],
    ['a script link', { href: 'javascript:alert(1)', target: '_blank' }, {}, null],
    ['a file link', { href: 'file:///etc/passwd', target: '_blank' }, {}, null],
  ])('%s', (_, attributes, click, expected) => {
    const { win, opened } = page();
    const link = win.document.createElement('a');
    for (const [name, value] of Object.entries(attributes)) link.setAttribute(name, value);
    const inner = win.document.createElement('span');
    link.appendChild(inner);
    win.document.body.appendChild(link);
    const event = new win.MouseEvent('click', { bubbles: true, cancelable: true, button: 0, ...click });
    // The test window itself follows no link (this runs after the transport's listener).
    win.addEventListener('click', (e) => e.preventDefault());
    inner.dispatchEvent(event);
    expect(opened).toEqual(expected ? [expected] : []);
  });
});
