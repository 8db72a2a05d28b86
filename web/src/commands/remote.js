// The service's configuration and UI strings (src/commands/remote).
import { remoteConfig as configChanged, remoteStrings as stringsChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<object>} the configuration in force */
export const remoteConfig = () => invoke('remote_config');
/** @returns {Promise<object | null>} the service's strings, null until any arrived */
export const remoteStrings = () => invoke('remote_strings');

/** The handler gets each new configuration. */
export const onRemoteConfig = (handler) => listen(configChanged, handler);
/** The handler gets each new strings tree. */
export const onRemoteStrings = (handler) => listen(stringsChanged, handler);
