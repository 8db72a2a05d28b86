// The Settings record as the tab edits it: every change sends the whole
// record with one field changed, and the "saved" mark confirms it.
import { onBeforeUnmount, ref } from 'vue';
import { settingsUpdate } from '../../../commands/settings.js';

export const SAVED_MARK_MS = 1500;

export function useSettingsRecord() {
  const settings = ref(null);
  const saved = ref(false);
  let savedTimer = null;
  // Saves run one at a time, each built from the record the previous reply
  // (or a "settings://changed") left: two overlapping whole-record saves
  // would otherwise put back a field the other had just changed.
  let queue = Promise.resolve();

  async function saveNow(key, value) {
    if (settings.value === null) return;
    let stored;
    try {
      stored = await settingsUpdate({ ...settings.value, [key]: value });
    } catch {
      return;
    }
    settings.value = stored;
    saved.value = true;
    clearTimeout(savedTimer);
    savedTimer = setTimeout(() => (saved.value = false), SAVED_MARK_MS);
  }

  function save(key, value) {
    if (settings.value === null) return queue;
    queue = queue.then(() => saveNow(key, value));
    return queue;
  }

  onBeforeUnmount(() => clearTimeout(savedTimer));

  return { settings, saved, save };
}
