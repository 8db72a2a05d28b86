// What the microphone level does to the pill while it listens: the halo's and
// the rim's opacity and the brand mark's scale, each eased from what it shows
// toward the latest level over the time and curve of a CSS transition. The
// page writes them itself, and only while one still moves: a style property
// changed 20 times a second, restarting three CSS transitions each time, made
// WebKit's web process grow with every dictation.
import { ease, easeOut, linear } from './easing.js';

const opacity = (value) => value.toFixed(3);
const scale = (value) => `scale(${value.toFixed(4)})`;

const LOOKS = Object.freeze([
  { part: 'halo', property: 'opacity', at: (level) => 0.18 + 0.62 * level, ms: 120, easing: linear, css: opacity },
  { part: 'rim', property: 'opacity', at: (level) => 0.7 + 0.3 * level, ms: 400, easing: ease, css: opacity },
  { part: 'mark', property: 'transform', at: (level) => 1 + 0.09 * level, ms: 120, easing: easeOut, css: scale },
]);

// The value a part shows now, a transition of the previous view included.
function shown(element, property) {
  const value = getComputedStyle(element)[property];
  if (property === 'opacity') return Number.parseFloat(value);
  const matrix = /^matrix\(([^,]+),([^,]+),/.exec(value);
  return matrix ? Math.hypot(Number.parseFloat(matrix[1]), Number.parseFloat(matrix[2])) : 1;
}

function valueAt(tween, now) {
  const progress = tween.ms > 0 ? (now - tween.start) / tween.ms : 1;
  return tween.from + (tween.to - tween.from) * tween.look.easing(progress);
}

/**
 * Takes over the looks of `parts` ({ halo, rim, mark }: elements) from what
 * they show now. `instant` makes every change take effect at once (reduced
 * motion). `aim` sets a new level; `draw` writes the values of the moment
 * and tells whether one is still moving; `release` hands the parts back to
 * the style sheet.
 */
function takeLooks(parts, now, instant = false) {
  const tweens = LOOKS.map((look) => {
    const element = parts[look.part];
    const value = shown(element, look.property);
    return { look, element, from: value, to: value, start: now, ms: instant ? 0 : look.ms, written: null };
  });

  function draw(time) {
    let moving = false;
    for (const tween of tweens) {
      const css = tween.look.css(valueAt(tween, time));
      if (css !== tween.written) tween.element.style[tween.look.property] = css;
      tween.written = css;
      moving ||= time < tween.start + tween.ms;
    }
    return moving;
  }

  function aim(level, time) {
    for (const tween of tweens) {
      const to = tween.look.at(level);
      if (to === tween.to) continue;
      tween.from = valueAt(tween, time);
      tween.to = to;
      tween.start = time;
    }
  }

  function release() {
    for (const { element, look } of tweens) element.style.removeProperty(look.property);
  }

  draw(now);
  return { aim, draw, release };
}

/**
 * The frame loop of the looks: `start` takes the parts over and eases them
 * toward the level (the pill starts listening), `aim` toward a new level,
 * `stop` hands them back. A frame is requested only while a value moves and
 * the page is visible. `parts` gives the elements when asked.
 */
export function levelLoop(parts) {
  const reduced = globalThis.matchMedia?.('(prefers-reduced-motion: reduce)');
  let looks = null;
  let frame = null;

  function draw(now) {
    frame = null;
    if (looks?.draw(now)) wake();
  }

  function wake() {
    if (looks && frame === null && document.visibilityState !== 'hidden') frame = requestAnimationFrame(draw);
  }

  function pause() {
    if (frame !== null) cancelAnimationFrame(frame);
    frame = null;
  }

  function onVisibility() {
    if (document.visibilityState === 'hidden') pause();
    else wake();
  }

  function aim(level) {
    if (!looks) return;
    looks.aim(level, performance.now());
    wake();
  }

  function start(level) {
    if (looks) return;
    looks = takeLooks(parts(), performance.now(), reduced?.matches === true);
    document.addEventListener('visibilitychange', onVisibility);
    aim(level);
  }

  function stop() {
    if (!looks) return;
    pause();
    document.removeEventListener('visibilitychange', onVisibility);
    looks.release();
    looks = null;
  }

  return { start, aim, stop };
}
