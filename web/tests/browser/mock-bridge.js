// A stand-in for the transport the web view injects, installed into a page
// before its scripts run (Chromium) or into happy-dom's window (Vitest). It
// answers commands from fixtures, records every call, and lets a test emit
// events to the page.
//
// A command's fixture is one of
//   { value }             resolves with the value (null when left out)
//   { error }             rejects with the error text
//   { sequence: [...] }   one of the above per call, the last one repeating
//   { held: true }        stays pending until the test settles it
//   { template: 'r-{a}' } resolves with the text, {name} filled from the call's arguments
// It must stay one self-contained function: Playwright sends its source.
export function installMockBridge(fixtures) {
  const { commands = {}, version = '0.3.1' } = fixtures;
  const replies = { ...commands };
  const handlers = new Map(); // event -> Set of handlers
  const calls = [];
  const held = []; // { cmd, resolve, reject }
  const counts = new Map();
  const shapes = []; // every shape the page reported, in order

  function answer(fixture, settle) {
    if (Object.hasOwn(fixture, 'error')) settle.reject(fixture.error);
    else settle.resolve(fixture.value ?? null);
  }

  window.__TAVIREN_IPC__ = {
    invoke(cmd, args) {
      calls.push({ invoke: cmd, args });
      if (cmd === 'app|version') return Promise.resolve(version);
      if (!Object.hasOwn(replies, cmd)) return Promise.reject(`no fixture for ${cmd}`);
      let fixture = replies[cmd];
      if (Array.isArray(fixture.sequence)) {
        const n = counts.get(cmd) ?? 0;
        counts.set(cmd, n + 1);
        fixture = fixture.sequence[Math.min(n, fixture.sequence.length - 1)];
      }
      if (typeof fixture.template === 'string') {
        fixture = { value: fixture.template.replace(/\{(\w+)\}/g, (_, name) => String(args?.[name])) };
      }
      return new Promise((resolve, reject) => {
        if (fixture.held) held.push({ cmd, resolve, reject });
        else answer(fixture, { resolve, reject });
      });
    },
    listen(event, handler) {
      calls.push({ listen: event });
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return Promise.resolve(() => handlers.get(event)?.delete(handler));
    },
    shape(boxes) {
      shapes.push(boxes);
    },
  };
  window.__mockBridge = {
    calls,
    invoked: () => calls.filter((call) => call.invoke).map((call) => call.invoke),
    shapes,
    subscribed: () => [...handlers].filter(([, set]) => set.size > 0).map(([event]) => event),
    emit(event, payload) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler({ event, payload });
    },
    /** Replaces a command's fixture for the calls that follow. */
    reply(cmd, fixture) {
      replies[cmd] = fixture;
      counts.delete(cmd);
    },
    /** Answers the oldest held call of `cmd` (the newest with `newest`); false when none is held. */
    settle(cmd, fixture, { newest = false } = {}) {
      const index = newest ? held.findLastIndex((call) => call.cmd === cmd) : held.findIndex((call) => call.cmd === cmd);
      if (index < 0) return false;
      const [call] = held.splice(index, 1);
      answer(fixture, call);
      return true;
    },
  };
}
