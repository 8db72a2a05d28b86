// The pages' one road to native code. Pages import this module (or a mock of
// it in their tests) and never touch the transport directly.
//
// The native side injects `window.__TAVIREN_IPC__` into every page it serves
// from app://localhost before any page script runs:
//   invoke(cmd, args) -> Promise: resolves with the command's JSON reply
//                        (null when the command gives nothing back), rejects
//                        with a string (the command's failure text, an argument
//                        error, or "Command NAME not allowed by ACL").
//   listen(event, handler) -> Promise<unlisten>: handler(message) is called
//                        with { event, payload } for every emitted event of
//                        that name; calling unlisten() stops it.
//   shape(boxes)      -> tells the window which part of it the page draws
//                        (boxes { x, y, width, height, radius } in CSS
//                        pixels); a transparent window that cannot show
//                        transparency is cut to them.
// The application version is the framework's command "app|version".

function transport() {
  const ipc = window.__TAVIREN_IPC__;
  if (!ipc) {
    return Promise.reject('native bridge not available');
  }
  return ipc;
}

// invoke('history_list', { query }) -> Promise of the reply.
export function invoke(cmd, args = {}) {
  const ipc = transport();
  return ipc instanceof Promise ? ipc : ipc.invoke(cmd, args);
}

// listen('history://changed', ({ event, payload }) => ...) -> Promise of unlisten().
export function listen(event, handler) {
  const ipc = transport();
  return ipc instanceof Promise ? ipc : ipc.listen(event, handler);
}

// The application version, "0.3.1".
export function getVersion() {
  return invoke('app|version');
}

// The box of `element` as laid out, its transforms (animations) left out:
// they move what is painted for a moment, not where the element belongs.
function layoutBox(element) {
  let x = 0;
  let y = 0;
  for (let e = element; e; e = e.offsetParent) {
    x += e.offsetLeft;
    y += e.offsetTop;
  }
  const radius = parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0;
  return { x, y, width: element.offsetWidth, height: element.offsetHeight, radius };
}

// Keeps the window's shape on what `element` draws (its box and rounded
// corners; nothing at all when it is null) as its size or the window's
// changes. Returns the function that stops following it.
export function followWindowShape(element) {
  const ipc = window.__TAVIREN_IPC__;
  if (!ipc || typeof ipc.shape !== 'function') return () => {};
  if (!element) {
    ipc.shape([]);
    return () => {};
  }
  let sent = '';
  const report = () => {
    const boxes = [layoutBox(element)];
    const text = JSON.stringify(boxes);
    if (text === sent) return;
    sent = text;
    ipc.shape(boxes);
  };
  report();
  const observer = new ResizeObserver(report);
  observer.observe(element);
  window.addEventListener('resize', report);
  return () => {
    observer.disconnect();
    window.removeEventListener('resize', report);
  };
}
