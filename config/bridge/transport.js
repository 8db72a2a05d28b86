// The transport behind the pages' bridge module (bridge.js): the web view
// injects this script into every page before the page's own scripts run. It
// defines window.__TAVIREN_IPC__ over WebKit's message handlers, and opens
// links meant for the browser with the desktop's handler.
(() => {
  if (window.__TAVIREN_IPC__ || !window.webkit || !window.webkit.messageHandlers.tvInvoke) return;
  // The web view puts its window's key here and injects this script into the
  // top frame only: a frame the page makes cannot send commands in its name.
  const frameKey = '__TV_FRAME_KEY__';
  const channel = window.webkit.messageHandlers.tvInvoke;
  const opener = window.webkit.messageHandlers.tvOpen;
  // Only a transparent window has it.
  const shaper = window.webkit.messageHandlers.tvShape;
  const handlers = new Map();
  let nextId = 1;

  const invoke = (cmd, args) =>
    channel.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, key: frameKey })).then(
      (text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw String(reply.error);
      },
      (error) => {
        throw typeof error === 'string' ? error : String((error && error.message) || error);
      },
    );

  const listen = async (event, handler) => {
    event = String(event);
    let forEvent = handlers.get(event);
    if (!forEvent) {
      forEvent = new Map();
      handlers.set(event, forEvent);
    }
    const first = forEvent.size === 0;
    const id = nextId++;
    forEvent.set(id, handler);
    if (first) {
      try {
        await invoke('event|listen', { event });
      } catch (error) {
        forEvent.delete(id);
        throw error;
      }
    }
    return () => {
      if (!forEvent.delete(id) || forEvent.size !== 0 || handlers.get(event) !== forEvent) return;
      handlers.delete(event);
      invoke('event|unlisten', { event }).catch(() => {});
    };
  };

  const dispatch = (event, payload) => {
    const forEvent = handlers.get(event);
    if (!forEvent) return;
    for (const handler of [...forEvent.values()]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  // The part of the window the page draws: boxes { x, y, width, height,
  // radius } in CSS pixels. A window that cannot show transparency is cut to
  // them.
  const shape = (boxes) => {
    if (shaper) shaper.postMessage(JSON.stringify({ boxes, key: frameKey }));
  };

  Object.defineProperty(window, '__TAVIREN_IPC__', {
    value: Object.freeze({ invoke, listen, shape, __dispatch: dispatch }),
    writable: false,
    configurable: false,
  });

  // Links meant for the browser (target _blank, or Ctrl/Shift held) open with
  // the desktop's handler instead of replacing the page.
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || !link.getAttribute('href')) return;
    if (!(link.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    opener.postMessage(JSON.stringify({ url: url.href, key: frameKey }));
  });
})();
