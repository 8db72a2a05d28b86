// The desktop's own facilities (src/commands/system).
import { invoke } from '../bridge/index.js';

/** @param {string} text */
export const copyToClipboard = (text) => invoke('copy_to_clipboard', { text });
/** @returns {Promise<boolean>} */
export const accessibilityStatus = () => invoke('accessibility_status');
export const accessibilityRequest = () => invoke('accessibility_request');
export const openMicSettings = () => invoke('open_mic_settings');
/** @returns {Promise<boolean>} whether the program starts at login */
export const autostartGet = () => invoke('autostart_get');
/** @param {boolean} on @returns {Promise<boolean>} whether it starts at login now */
export const autostartSet = (on) => invoke('autostart_set', { on });
/** @returns {Promise<boolean>} whether dictations are typed by pasting here */
export const typingPastes = () => invoke('typing_pastes');
