// The shortcuts' commands and events (src/commands/shortcuts).
import { shortcutsChanged } from '../../../config/events.json';
import { invoke, listen } from '../bridge/index.js';

/** @returns {Promise<object>} the shortcuts status */
export const shortcutsGet = () => invoke('shortcuts_get');
/** @param {'basic' | 'ai'} action @param {string} accelerator @returns {Promise<object>} the shortcuts status */
export const shortcutSet = (action, accelerator) => invoke('shortcut_set', { action, accelerator });
/** @param {boolean} paused @returns {Promise<object>} the shortcuts status */
export const shortcutsPause = (paused) => invoke('shortcuts_pause', { paused });
/** @param {{ vk: number, down: boolean, ctrl: boolean, alt: boolean, shift: boolean, meta: boolean }} key */
export const shortcutsPageKey = (key) => invoke('shortcuts_page_key', { key });
/** @param {boolean} focused */
export const shortcutsPageFocus = (focused) => invoke('shortcuts_page_focus', { focused });

/** The handler gets the shortcuts status after every change. */
export const onShortcutsChanged = (handler) => listen(shortcutsChanged, handler);
