// The account's commands and events (src/commands/auth).
import { accountChanged, authError, authNoBrowser } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<object>} the auth status */
export const authStatus = () => invoke('auth_status');
/** Opens the browser's sign-in; the account arrives later by onAccountChanged. */
export const authLogin = () => invoke('auth_login');
export const authLogout = () => invoke('auth_logout');

/** The handler gets the auth status after every change. */
export const onAccountChanged = (handler) => listen(accountChanged, handler);
/** The handler gets the failure text of a browser sign-in. */
export const onAuthError = (handler) => listen(authError, handler);
/** The handler gets {url, error} when no browser could open the sign-in page. */
export const onNoBrowser = (handler) => listen(authNoBrowser, handler);
