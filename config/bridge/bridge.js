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
