// Thin wrappers of the remote configuration, UI-string and web-page commands.
// None catches: a failed command reaches the caller.
import { invoke, listen } from '../bridge/index.js';

export const remoteApi = {
  config: () => invoke('remote_config'),
  strings: () => invoke('remote_strings'),
  onConfig: (handler) => listen('remote://config', handler),
  onStrings: (handler) => listen('remote://strings', handler),
  openPage: (key) => invoke('open_page', { key }),
  openPath: (path) => invoke('open_web', { path }),
};
