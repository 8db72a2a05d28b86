// The maths and drawing of the animated wave, free of timers and the DOM so
// that tests drive them with chosen times and a recording context.

export const POINTS = 49;
export const GRADIENT_STOPS = [
  [0, '#22d8ff'],
  [0.45, '#3b6bff'],
  [0.8, '#8b5cf6'],
  [1, '#d56cf7'],
];
export const LAYERS = [
  { amplitude: 1, frequency: 1.25, speed: 3.1, phase: 0, opacity: { glow: 0.55, soft: 0.5 } },
  { amplitude: 0.72, frequency: 1.9, speed: -2.3, phase: 1.7, opacity: { glow: 0.42, soft: 0.36 } },
  { amplitude: 0.5, frequency: 2.7, speed: 4.2, phase: 3.9, opacity: { glow: 0.34, soft: 0.28 } },
];
export const RISE_RATE = 28;
export const FALL_RATE = 7;
export const MAX_STEP = 0.1;
export const FIRST_STEP = 0.016;
export const BLENDS = ['glow', 'soft'];
// The idle tone's gain: base + swing × sin(rate × t + phase).
export const IDLE_GAIN = { base: 0.07, swing: 0.03, rate: 1.6 };
// The idle wave is faint and slow: a frame per display refresh would move it
// by a fraction of a pixel each, so it is drawn only as often as it moves by
// this many device pixels (and at least every MAX_STEP).
export const IDLE_STEP_PIXELS = 0.5;

const clamp01 = (v) => Math.min(1, Math.max(0, v));

/** Seconds since the previous frame (ms timestamps), capped; fixed for a first frame. */
export function frameStep(now, previous) {
  if (previous == null) return FIRST_STEP;
  return Math.min((now - previous) / 1000, MAX_STEP);
}

/** The smoothed level after `dt` seconds towards `level`: quick to rise, slow to fall. */
export function smoothLevel(smoothed, level, dt) {
  const rate = level > smoothed ? RISE_RATE : FALL_RATE;
  return smoothed + (level - smoothed) * (1 - Math.exp(-rate * dt));
}

/** Height of `layer` at x (0..1) and t seconds, as a fraction of the half height. */
export function layerHeight(layer, x, t, tone, smoothed) {
  const carrier = Math.sin(2 * Math.PI * layer.frequency * x + t * layer.speed + layer.phase);
  let envelope = Math.sin(Math.PI * clamp01(x)) ** 2;
  let gain;
  if (tone === 'busy') {
    const centre = ((((t * 0.75) % 1.5) + 1.5) % 1.5) - 0.25;
    envelope *= Math.exp(-((x - centre) ** 2) / 0.05);
    gain = 0.7;
  } else if (tone === 'idle') {
    gain = IDLE_GAIN.base + IDLE_GAIN.swing * Math.sin(IDLE_GAIN.rate * t + layer.phase);
  } else {
    gain = 0.08 + 0.92 * clamp01(smoothed);
  }
  return gain * layer.amplitude * envelope * carrier;
}

/**
 * The fastest any point of the idle wave moves, in CSS pixels per second, on
 * a canvas `height` high: the carrier's travel at the largest gain plus the
 * breathing of the gain (the envelope is at most 1).
 */
export function idleSpeed(height) {
  const reach = height / 2 - 1;
  const { base, swing, rate } = IDLE_GAIN;
  return reach * Math.max(...LAYERS.map((layer) => layer.amplitude * ((base + swing) * Math.abs(layer.speed) + swing * rate)));
}

/** Milliseconds between two idle frames at the device pixel ratio `ratio`. */
export function idleFrameInterval(height, ratio) {
  return Math.min(MAX_STEP * 1000, (1000 * IDLE_STEP_PIXELS) / (idleSpeed(height) * ratio));
}

/** Creates the horizontal brand gradient across `width` CSS pixels. */
export function makeGradient(ctx, width) {
  const gradient = ctx.createLinearGradient(0, 0, width, 0);
  for (const [offset, colour] of GRADIENT_STOPS) gradient.addColorStop(offset, colour);
  return gradient;
}

/** Draws one frame in CSS pixels. */
export function drawFrame(ctx, { width, height, blend, tone, smoothed, t, gradient }) {
  const mid = height / 2;
  const reach = mid - 1;
  const xs = Array.from({ length: POINTS }, (_, i) => (i / (POINTS - 1)) * width);
  ctx.clearRect(0, 0, width, height);
  ctx.globalCompositeOperation = blend === 'soft' ? 'source-over' : 'lighter';
  ctx.fillStyle = gradient;
  ctx.strokeStyle = gradient;
  LAYERS.forEach((layer, index) => {
    const ys = xs.map((_, i) => layerHeight(layer, i / (POINTS - 1), t, tone, smoothed) * reach);
    ctx.globalAlpha = layer.opacity[blend === 'soft' ? 'soft' : 'glow'];
    ctx.beginPath();
    ctx.moveTo(xs[0], mid - Math.abs(ys[0]));
    for (let i = 1; i < POINTS; i++) ctx.lineTo(xs[i], mid - Math.abs(ys[i]));
    for (let i = POINTS - 1; i >= 0; i--) ctx.lineTo(xs[i], mid + Math.abs(ys[i]));
    ctx.closePath();
    ctx.fill();
    if (index === 0) {
      ctx.globalAlpha = 0.9;
      ctx.lineWidth = 1.25;
      ctx.beginPath();
      ctx.moveTo(xs[0], mid + ys[0]);
      for (let i = 1; i < POINTS; i++) ctx.lineTo(xs[i], mid + ys[i]);
      ctx.stroke();
    }
  });
  ctx.globalAlpha = 0.45;
  ctx.fillRect(0, mid - 0.5, width, 1);
  ctx.globalAlpha = 1;
}
