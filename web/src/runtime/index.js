// The shared runtime every page loads before its own script: the translator
// with the service's strings merged over the defaults and the shared
// components. Pages reach native code through the call modules of
// ../commands, one per area.
import '../styles/theme.css';
import { createApp } from 'vue';
import defaults from '../strings/mn.json';
import { createTranslator, loadServerStrings } from './strings.js';
import { onRemoteStrings, remoteStrings } from '../commands/remote.js';

export { followWindowShape, version } from '../bridge/index.js';
export { listenerScope } from './listener-scope.js';
export { deepMerge, useTranslator } from './strings.js';
export { visibleAnnouncements, loadDismissed, saveDismissed } from './announcements.js';
export { compareVersions, isOutdated } from './versions.js';
export { normalizeLevel } from './level.js';
export { default as Icon } from './components/Icon.vue';
export { default as Ribbon } from './components/Ribbon.vue';

/** The page's translator; the first render uses the defaults. */
export const translator = createTranslator(defaults);
loadServerStrings(translator, { strings: remoteStrings, onStrings: onRemoteStrings });

/** Creates, translates and mounts a page's root component into #app. */
export function mountPage(root) {
  const app = createApp(root);
  app.use(translator);
  app.mount('#app');
  return app;
}
