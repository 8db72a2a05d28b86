// CSS timing functions in script, for values the page eases itself.

/** The cubic Bézier timing function of CSS through (x1, y1) and (x2, y2). */
export function cubicBezier(x1, y1, x2, y2) {
  const curve = (a, b, t) => 3 * a * t * (1 - t) ** 2 + 3 * b * t ** 2 * (1 - t) + t ** 3;
  const slope = (a, b, t) => 3 * a * (1 - t) ** 2 + 6 * (b - a) * t * (1 - t) + 3 * (1 - b) * t ** 2;
  return (progress) => {
    if (progress <= 0) return 0;
    if (progress >= 1) return 1;
    // The curve's x rises monotonically: Newton's steps from the progress
    // itself, bisection where the slope is too flat for them.
    let t = progress;
    for (let i = 0; i < 8; i++) {
      const error = curve(x1, x2, t) - progress;
      if (Math.abs(error) < 1e-7) return curve(y1, y2, t);
      const d = slope(x1, x2, t);
      if (Math.abs(d) < 1e-6) break;
      t -= error / d;
      if (t < 0 || t > 1) break;
    }
    let low = 0;
    let high = 1;
    t = progress;
    for (let i = 0; i < 40 && high - low > 1e-7; i++) {
      if (curve(x1, x2, t) < progress) low = t;
      else high = t;
      t = (low + high) / 2;
    }
    return curve(y1, y2, t);
  };
}

export const linear = (progress) => Math.min(1, Math.max(0, progress));
export const ease = cubicBezier(0.25, 0.1, 0.25, 1);
export const easeOut = cubicBezier(0, 0, 0.58, 1);
