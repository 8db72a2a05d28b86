// The time-saved estimate: typing at 40 words a minute, speaking 3 times faster.

export const TYPING_WPM = 40;
export const SPEEDUP = 3;

/** Rounds halves upwards (2.5 gives 3). */
function round(x) {
  return Math.floor(x + 0.5);
}

/**
 * Seconds of typing, of speaking and saved for `words` dictated words. The
 * typing seconds are w × 60 ÷ 40 = w × 3 ÷ 2, computed in whole numbers so
 * that 41 words give 61.5 and round to 62 (w ÷ 40 × 60 would give 61.4999…).
 */
export function estimateTimeSaved(words) {
  const w = Math.max(0, Number(words) || 0);
  const typing = round((w * 3) / 2);
  const speech = round(typing / SPEEDUP);
  return { typing, speech, saved: typing - speech, times: w > 0 ? SPEEDUP : null };
}

/** "59 секунд", "2 минут", "1 цаг", "1 цаг 5 минут". */
export function formatDuration(seconds) {
  const t = Math.max(0, round(Number(seconds) || 0));
  if (t < 60) return `${t} секунд`;
  const m = round(t / 60);
  const h = Math.floor(m / 60);
  const r = m % 60;
  if (h === 0) return `${r} минут`;
  if (r === 0) return `${h} цаг`;
  return `${h} цаг ${r} минут`;
}

/**
 * Today's estimate when it saved anything, else the last 30 days' when that
 * did, else null; with the label, the words and the speaking bar's width.
 */
export function chooseEstimate(usage) {
  const today = estimateTimeSaved(usage?.today?.words);
  const recent = estimateTimeSaved(usage?.recent?.words);
  let chosen = null;
  if (today.saved > 0) chosen = { label: 'today', words: usage.today.words, estimate: today };
  else if (recent.saved > 0) chosen = { label: 'recent', words: usage.recent.words, estimate: recent };
  return { chosen, recent, speakingWidth: speakingWidth(chosen?.estimate) };
}

/** Percent width of the speaking bar: whole, at least 4 when there is anything. */
export function speakingWidth(estimate) {
  if (!estimate || estimate.typing === 0) return 0;
  return Math.max(4, Math.round((estimate.speech * 100) / estimate.typing));
}

const GROUPING = new Intl.NumberFormat('en-US');

/** "1,234" */
export function groupDigits(n) {
  return GROUPING.format(n);
}
