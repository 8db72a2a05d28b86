// What the pill shows for a view: pure functions of the view, the seconds
// spent processing and the platform.
import { overlayErrorKey } from '../../voice-mark/index.js';

export const TAIL_LIMIT = 56;
export const VIEWS = Object.freeze(['starting', 'listening', 'finalizing', 'done', 'error']);

/** True for a payload the pill can show; anything else (null, junk) is ignored. */
export function isView(payload) {
  return payload !== null && typeof payload === 'object' && VIEWS.includes(payload.view);
}

/** True when two views would show the same. */
export function sameView(a, b) {
  return a.view === b.view && a.text === b.text && a.code === b.code;
}

/** The last 56 UTF-16 units of a long text behind "…"; a short one whole. */
export function textTail(text) {
  return text.length > TAIL_LIMIT ? `…${text.slice(-TAIL_LIMIT)}` : text;
}

/**
 * The status line as { text } for recognised text or { key, params } for a
 * UI string.
 */
export function statusLine(view, seconds, userAgent) {
  switch (view.view) {
    case 'listening':
      return typeof view.text === 'string' && view.text !== '' ? { text: textTail(view.text) } : { key: 'overlay.listening' };
    case 'finalizing':
      if (seconds >= 10) return { key: 'overlay.finalizingSlow', params: { s: seconds } };
      if (seconds >= 3) return { key: 'overlay.finalizingFor', params: { s: seconds } };
      return { key: 'overlay.finalizing' };
    case 'done':
      return { key: 'overlay.done' };
    case 'error':
      return { key: overlayErrorKey(view.code, userAgent) };
    default:
      return { key: 'overlay.starting' };
  }
}

const TONES = { starting: 'idle', listening: 'live', finalizing: 'busy' };

/** The wave's tone, or null when the view shows no wave. */
export function waveTone(view) {
  return TONES[view.view] ?? null;
}

/** "mark", "done" or "error": what the icon slot holds. */
export function iconOf(view) {
  return view.view === 'done' || view.view === 'error' ? view.view : 'mark';
}

/**
 * Whether the "Esc" key cap shows: only while Escape can still cancel, and
 * only where the shortcut status says it does (elsewhere Escape goes to the
 * focused application and the text is inserted all the same).
 */
export function showsEscHint(view, shortcuts) {
  return shortcuts?.escapeCancels === true && (view.view === 'starting' || view.view === 'listening');
}
