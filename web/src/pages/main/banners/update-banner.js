// Which update statuses show the banner, and the download's percentage.

const SHOWN = new Set(['available', 'downloading', 'waiting', 'installing']);

/** A failed check carries no version and is reported by the Settings tab alone. */
export function showsUpdateBanner(status) {
  if (SHOWN.has(status?.state)) return true;
  return status?.state === 'failed' && status.version != null;
}

export function isRequired(status) {
  return status?.state === 'available' && status.required === true;
}

/** Whole percent downloaded, at most 100; null while the length is unknown. */
export function downloadPercent(status) {
  if (status?.state !== 'downloading' || status.total == null || status.total === 0) return null;
  return Math.min(100, Math.floor((status.downloaded * 100) / status.total));
}

// These failures arrive as a failed status through "update://status".
const REPORTED_BY_STATUS = new Set(['download-failed', 'install-failed']);

export function installFailureShown(code) {
  return !REPORTED_BY_STATUS.has(code);
}
