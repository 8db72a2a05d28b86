// The history's commands and events (src/commands/history).
import { historyChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @param {object} query @returns {Promise<object>} one page of the history */
export const historyList = (query) => invoke('history_list', { query });
/** @param {string} id @param {string} processedText @returns {Promise<boolean>} */
export const historyUpdate = (id, processedText) => invoke('history_update', { id, processedText });
/** @param {string} id @returns {Promise<boolean>} */
export const historyDelete = (id) => invoke('history_delete', { id });

/** The rows changed (a dictation, an edit, a sync); the handler reloads. */
export const onHistoryChanged = (handler) => listen(historyChanged, handler);
