// The usage statistics (src/commands/usage).
import { usageChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** The local time zone's offset from UTC in minutes, east positive (UTC+8 gives 480). */
export function localOffsetMinutes(now = new Date()) {
  // getTimezoneOffset counts west positive; 0 - x keeps UTC itself at 0, not -0.
  return 0 - now.getTimezoneOffset();
}

/** @returns {Promise<{ today: object, recent: object }>} counted in the local time zone */
export const usageState = () => invoke('usage_state', { localOffsetMinutes: localOffsetMinutes() });

/** A dictation or the cloud's counts changed; the handler reloads. */
export const onUsageChanged = (handler) => listen(usageChanged, handler);
