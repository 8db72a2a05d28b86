// The settings' commands and events (src/commands/settings).
import { settingsChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<object>} the settings record */
export const settingsGet = () => invoke('settings_get');
/** Stores the whole record. @param {object} settings @returns {Promise<object>} the record as stored */
export const settingsUpdate = (settings) => invoke('settings_update', { settings });

/** The handler gets the record after a change made elsewhere (the service's preferences). */
export const onSettingsChanged = (handler) => listen(settingsChanged, handler);
