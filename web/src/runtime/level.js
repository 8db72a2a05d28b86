const FLOOR = 0.004;
const SPAN = 0.156;

/** A raw microphone level on the 0..1 display scale; not a finite number is silence. */
export function normalizeLevel(raw) {
  if (typeof raw !== 'number' || !Number.isFinite(raw)) return 0;
  return Math.sqrt(Math.min(1, Math.max(0, (raw - FLOOR) / SPAN)));
}
