const KNOWN = new Set(['check-failed', 'download-failed', 'install-failed', 'not-configured']);

/** The text key of an update failure code; any other code reads "other". */
export function updateFailureKey(code) {
  return `update.failed.${KNOWN.has(code) ? code : 'other'}`;
}
