// Constants and small functions shared by the main and overlay pages. Loading
// this module changes nothing on a page: no state, subscription or command
// until a page calls one of its functions.
export { BRAND_MARK_PATH, isMacPlatform } from './platform.js';
export { DICTATION_ERROR_CODES, errorMessageKey, overlayErrorKey, errorAction, ERROR_CARD_CODES, raisesErrorCard } from './errors.js';
export { chordText, acceleratorCaps } from './accelerators.js';
export {
  DEFAULT_BINDINGS,
  defaultBinding,
  needsKeyedShortcuts,
  SHORTCUT_ERROR_CODES,
  shortcutErrorKey,
  shortcutSuggestions,
  suggestionKey,
  ShortcutRecorder,
} from './shortcuts.js';
export { LANGUAGES, languageName } from './languages.js';
export { startPageKeyForwarding } from './page-keys.js';
