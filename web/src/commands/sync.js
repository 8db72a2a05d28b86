// Cloud history's commands and events (src/commands/sync).
import { syncStatus as statusChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<object>} the sync status */
export const syncStatus = () => invoke('sync_status');
/** @param {boolean} on @returns {Promise<object>} the auth status */
export const cloudHistorySet = (on) => invoke('cloud_history_set', { on });

/** The handler gets the sync status after every cycle. */
export const onSyncStatus = (handler) => listen(statusChanged, handler);
