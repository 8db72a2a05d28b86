// Forwards the main page's own key events and focus changes to the native
// shortcut matcher, which cannot see keys typed into the program's own window
// everywhere. Not on macOS, where the system tap sees them.
import { onShortcutsChanged, shortcutsGet, shortcutsPageFocus, shortcutsPageKey } from '../commands/shortcuts.js';
import { chordText } from './accelerators.js';
import { isMacPlatform } from './platform.js';

const ignore = () => {};

function accelerators(status) {
  return [status?.basic?.accelerator, status?.ai?.accelerator].filter((text) => typeof text === 'string');
}

/** Starts the forwarding on `target` for the life of the page. */
export function startPageKeyForwarding({ target = window, doc = document, userAgent } = {}) {
  if (isMacPlatform(userAgent)) return;
  let current = [];

  const forward = (down) => (event) => {
    if (down && current.includes(chordText(event))) event.preventDefault();
    if (event.repeat || !event.keyCode) return;
    const key = { vk: event.keyCode, down, ctrl: event.ctrlKey, alt: event.altKey, shift: event.shiftKey, meta: event.metaKey };
    shortcutsPageKey(key).catch(ignore);
  };
  target.addEventListener('keydown', forward(true), true);
  target.addEventListener('keyup', forward(false), true);

  const focus = (focused) => () => shortcutsPageFocus(focused).catch(ignore);
  target.addEventListener('focus', focus(true));
  target.addEventListener('blur', focus(false));
  if (doc.hasFocus()) focus(true)();

  // A change that arrives before the first read answers is the newer value.
  let changed = false;
  shortcutsGet().then((status) => changed || (current = accelerators(status)), ignore);
  onShortcutsChanged((status) => {
    changed = true;
    current = accelerators(status);
  }).catch(ignore);
}
