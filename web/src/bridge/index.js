// The page side of the native bridge: the one place that knows how a page
// talks to the desktop framework. Every page imports it through the runtime;
// the browser tests imitate the same transport before a page loads.
//
// Transport (injected by the web view before any page script runs):
//   window.webkit.messageHandlers.taviren.postMessage(text) -> Promise<text>
// `text` is a JSON document; the promise resolves with a JSON document, the
// reply envelope. Requests:
//   {"kind":"invoke","cmd":NAME,"args":OBJECT}   run a command
//   {"kind":"listen","event":NAME}               start delivering NAME here
//   {"kind":"unlisten","event":NAME}             stop delivering NAME here
//   {"kind":"version"}                           the application's version
// Replies:
//   {"ok":true,"value":JSON}   success (null when a command gives nothing)
//   {"ok":false,"error":JSON}  failure; the error is a string for every
//                              command the program and the framework refuse
// A promise rejected by the transport itself counts as a failure whose error
// is the rejection's message.
//
// Events: the native side calls window.__tavirenBridge.dispatch(NAME, PAYLOAD)
// with the payload as a JSON value. The page asks for one native subscription
// per event name, however many handlers it holds, and drops it with the last.

// event name -> { handlers: Set, ready: Promise of the native subscription }
const subscriptions = new Map();

function transport() {
  return globalThis.window?.webkit?.messageHandlers?.taviren ?? null;
}

function failureText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason && typeof reason.message === 'string') return reason.message;
  return String(reason);
}

async function post(request) {
  const channel = transport();
  if (!channel) throw 'bridge unavailable';
  let reply;
  try {
    reply = await channel.postMessage(JSON.stringify(request));
  } catch (reason) {
    throw failureText(reason);
  }
  let envelope;
  try {
    envelope = typeof reply === 'string' ? JSON.parse(reply) : reply;
  } catch {
    throw 'malformed bridge reply';
  }
  if (!envelope || typeof envelope !== 'object') throw 'malformed bridge reply';
  if (envelope.ok === true) return envelope.value ?? null;
  throw envelope.error ?? 'malformed bridge reply';
}

/** Runs a native command; resolves with its JSON reply, rejects with its error value. */
export function invoke(cmd, args = {}) {
  return post({ kind: 'invoke', cmd, args });
}

/** The application's version text. */
export function version() {
  return post({ kind: 'version' });
}

/**
 * Subscribes `handler` to the native event `event`. Resolves, once the
 * subscription is made, with a function that ends it (calling it twice is
 * harmless).
 */
export async function listen(event, handler) {
  let subscription = subscriptions.get(event);
  if (!subscription) {
    subscription = { handlers: new Set(), ready: post({ kind: 'listen', event }) };
    subscriptions.set(event, subscription);
    subscription.ready.catch(() => {
      if (subscriptions.get(event) === subscription) subscriptions.delete(event);
    });
  }
  const entry = (payload) => handler(payload);
  subscription.handlers.add(entry);
  try {
    await subscription.ready;
  } catch (error) {
    subscription.handlers.delete(entry);
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    subscription.handlers.delete(entry);
    if (subscription.handlers.size === 0 && subscriptions.get(event) === subscription) {
      subscriptions.delete(event);
      post({ kind: 'unlisten', event }).catch(() => {});
    }
  };
}

/** Hands a native event to this page's handlers; called by the native side. */
function dispatch(event, payload) {
  const subscription = subscriptions.get(event);
  if (!subscription) return;
  for (const entry of [...subscription.handlers]) {
    try {
      entry(payload);
    } catch (error) {
      // One faulty handler must not keep the event from the others.
      console.error(error);
    }
  }
}

if (globalThis.window && !Object.prototype.hasOwnProperty.call(window, '__tavirenBridge')) {
  Object.defineProperty(window, '__tavirenBridge', {
    value: Object.freeze({ dispatch }),
    enumerable: false,
  });
}
