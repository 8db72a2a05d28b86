// How long the recording goes on after the shortcut is released.
export const TAIL_CHOICES = Object.freeze([0, 300, 600, 1000]);

/** The text of a tail choice through the translator `t`. */
export function tailText(t, ms) {
  return ms === 0 ? t('settings.tailOff') : t('settings.tailSeconds', { s: ms / 1000 });
}
