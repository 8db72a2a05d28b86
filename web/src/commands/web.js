// The service's web pages in the browser (src/commands/web).
import { invoke } from '../bridge/index.js';

/** @param {string} key the page's name in the service's configuration */
export const openPage = (key) => invoke('open_page', { key });
/** @param {string} path a path on the service's web site */
export const openWeb = (path) => invoke('open_web', { path });
