// One-command wrappers and one-event subscriptions of the main and overlay
// pages. None catches: a failure reaches the caller.
import { invoke, listen } from '../bridge/index.js';

/** Hands `handler` the `code` of every dictation outcome (null when it ended well). */
export function onOutcome(handler) {
  return listen('session://outcome', (payload) => handler(payload?.code ?? null));
}

export const shortcutsGet = () => invoke('shortcuts_get');
export const shortcutSet = (action, accelerator) => invoke('shortcut_set', { action, accelerator });
export const shortcutsPause = (paused) => invoke('shortcuts_pause', { paused });
export const onShortcutsChanged = (handler) => listen('shortcuts://changed', handler);

export const speechTestStart = () => invoke('speech_test_start');
export const speechTestStop = () => invoke('speech_test_stop');
export const onSessionEvent = (handler) => listen('session://event', handler);
export const onSessionFinal = (handler) => listen('session://final', handler);

export const openMicSettings = () => invoke('open_mic_settings');
export const micCheck = () => invoke('mic_check');

/** The local time zone's offset from UTC in minutes, east positive (UTC+8 gives 480). */
export function localOffsetMinutes(now = new Date()) {
  // getTimezoneOffset counts west positive; 0 - x keeps UTC itself at 0, not -0.
  return 0 - now.getTimezoneOffset();
}

export const usageState = () => invoke('usage_state', { localOffsetMinutes: localOffsetMinutes() });
export const onUsageChanged = (handler) => listen('usage://changed', handler);
