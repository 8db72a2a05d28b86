// The updates' commands and events (src/commands/updates).
import { updateOpen, updateStatus as statusChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<object>} the update status */
export const updateStatus = () => invoke('update_status');
/** @returns {Promise<object>} the update status after the check */
export const updateCheck = () => invoke('update_check');
/** Never answers when it succeeds: the program restarts. */
export const updateInstall = () => invoke('update_install');

/** The handler gets the update status after every change. */
export const onUpdateStatus = (handler) => listen(statusChanged, handler);
/** The menu asked to show the update. */
export const onUpdateOpen = (handler) => listen(updateOpen, handler);
