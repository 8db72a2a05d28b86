// The pages' side of the native bridge. The transport and its contract belong
// to the desktop framework (config/bridge/bridge.js): the web view injects
// `window.__TAVIREN_IPC__` before any page script runs, with
//   invoke(cmd, args) -> Promise of the command's JSON reply (null when it
//                        gives nothing back); rejects with the failure text
//   listen(event, handler) -> Promise of an unlisten function; the handler
//                        gets { event, payload } for every emitted event
//   shape(boxes)      -> the part of the window the page draws
// The pages see events by their payload only.
import * as framework from '../../../config/bridge/bridge.js';

/** Runs a native command; resolves with its JSON reply, rejects with its error value. */
export function invoke(cmd, args = {}) {
  return framework.invoke(cmd, args);
}

/**
 * Subscribes `handler` to the payloads of the native event `event`; resolves,
 * once the subscription is made, with the function that ends it.
 */
export function listen(event, handler) {
  return framework.listen(event, (message) => handler(message?.payload ?? null));
}

/**
 * Keeps the window cut to what `element` draws where transparency cannot be
 * shown (null: nothing is drawn); returns the function that stops it.
 */
export function followWindowShape(element) {
  return framework.followWindowShape(element);
}

/** The application's version text. */
export function version() {
  return framework.getVersion();
}
