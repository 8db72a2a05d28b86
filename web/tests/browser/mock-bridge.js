// A stand-in for the transport the web view injects, installed into a page
// before its scripts run. It answers commands from fixtures, records every
// call, and lets a test emit events to the page.
export function installMockBridge(fixtures) {
  const { commands = {}, version = '0.3.1' } = fixtures;
  const handlers = new Map(); // event -> Set of handlers
  const calls = [];

  window.__TAVIREN_IPC__ = {
    invoke(cmd, args) {
      calls.push({ invoke: cmd, args });
      if (cmd === 'app|version') return Promise.resolve(version);
      if (!Object.hasOwn(commands, cmd)) return Promise.reject(`no fixture for ${cmd}`);
      const fixture = commands[cmd];
      return Object.hasOwn(fixture, 'error') ? Promise.reject(fixture.error) : Promise.resolve(fixture.value ?? null);
    },
    listen(event, handler) {
      calls.push({ listen: event });
      if (!handlers.has(event)) handlers.set(event, new Set());
      handlers.get(event).add(handler);
      return Promise.resolve(() => handlers.get(event)?.delete(handler));
    },
  };
  window.__mockBridge = {
    calls,
    subscribed: () => [...handlers].filter(([, set]) => set.size > 0).map(([event]) => event),
    emit(event, payload) {
      for (const handler of handlers.get(event) ?? []) handler({ event, payload });
    },
  };
}
