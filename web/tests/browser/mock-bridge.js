// A stand-in for the desktop framework's side of the bridge, injected into a
// page before its scripts run. It answers commands from fixtures, records
// every request, and lets a test emit events to the page.
export function installMockBridge(fixtures) {
  const { commands = {}, version = '0.3.1' } = fixtures;
  const subscribed = new Set();
  const requests = [];
  const reply = (envelope) => Promise.resolve(JSON.stringify(envelope));

  function answer(request) {
    switch (request.kind) {
      case 'invoke': {
        if (!Object.hasOwn(commands, request.cmd)) {
          return reply({ ok: false, error: `no fixture for ${request.cmd}` });
        }
        const fixture = commands[request.cmd];
        return reply(Object.hasOwn(fixture, 'error') ? { ok: false, error: fixture.error } : { ok: true, value: fixture.value ?? null });
      }
      case 'listen':
        subscribed.add(request.event);
        return reply({ ok: true, value: null });
      case 'unlisten':
        subscribed.delete(request.event);
        return reply({ ok: true, value: null });
      case 'version':
        return reply({ ok: true, value: version });
      default:
        return reply({ ok: false, error: `unknown request ${request.kind}` });
    }
  }

  window.webkit = {
    messageHandlers: {
      taviren: {
        postMessage(text) {
          const request = JSON.parse(text);
          requests.push(request);
          return answer(request);
        },
      },
    },
  };
  window.__mockBridge = {
    requests,
    subscribed: () => [...subscribed],
    emit(event, payload) {
      if (subscribed.has(event)) window.__tavirenBridge.dispatch(event, payload);
    },
  };
}
