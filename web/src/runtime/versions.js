const VERSION = /^(\d+)\.(\d+)\.(\d+)$/;

/** -1 when `a` is older than `b`, 1 when newer, 0 when equal or either is not "N.N.N". */
export function compareVersions(a, b) {
  const left = VERSION.exec(a ?? '');
  const right = VERSION.exec(b ?? '');
  if (!left || !right) return 0;
  for (let part = 1; part <= 3; part++) {
    // BigInt keeps long digit runs exact.
    const x = BigInt(left[part]);
    const y = BigInt(right[part]);
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

/** True when the app is older than a given, non-empty minimum. */
export function isOutdated(appVersion, minimum) {
  if (minimum == null || minimum === '') return false;
  return compareVersions(appVersion, minimum) === -1;
}
