// Which announcements to show, and the ids the user dismissed (kept in the
// web view's local storage across restarts).

export const DISMISSED_KEY = 'dismissedAnnouncements';
export const DISMISSED_LIMIT = 50;

function present(text) {
  return typeof text === 'string' && text !== '';
}

/** The announcements to show at `now` (epoch ms), in list order. */
export function visibleAnnouncements(list, now, dismissed) {
  return list.filter((announcement) => {
    const { startsAt, endsAt } = announcement;
    // A time that cannot be read hides nothing: NaN compares false.
    if (present(startsAt) && Date.parse(startsAt) > now) return false;
    if (present(endsAt) && Date.parse(endsAt) <= now) return false;
    return announcement.level === 'critical' || !dismissed.has(announcement.id);
  });
}

function storage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null; // a web view that denies storage throws on access
  }
}

/** The dismissed ids; anything unreadable gives an empty set. */
export function loadDismissed() {
  try {
    const raw = storage()?.getItem(DISMISSED_KEY);
    if (raw == null) return new Set();
    const ids = JSON.parse(raw);
    return Array.isArray(ids) ? new Set(ids) : new Set();
  } catch {
    return new Set();
  }
}

/** Stores the most recently added ids of `dismissed`; a failed write is ignored. */
export function saveDismissed(dismissed) {
  try {
    storage()?.setItem(DISMISSED_KEY, JSON.stringify([...dismissed].slice(-DISMISSED_LIMIT)));
  } catch {
    // Nothing to do: the banner shows again next time.
  }
}
