// What a dictation shows the pages. Events only: the dictation is driven by
// the shortcuts, not by commands.
import { sessionLevel, sessionOutcome, sessionOverlay } from '../../../config/events.json';
import { listen } from '../bridge/index.js';

/** Hands `handler` the `code` of every dictation outcome (null when it ended well). */
export function onSessionOutcome(handler) {
  return listen(sessionOutcome, (payload) => handler(payload?.code ?? null));
}

/** The handler gets the overlay's view, null when it hides. */
export const onSessionOverlay = (handler) => listen(sessionOverlay, handler);
/** The handler gets the microphone's raw level, null when it is not a number. */
export const onSessionLevel = (handler) => listen(sessionLevel, handler);
