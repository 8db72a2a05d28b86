import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import {
  FIRST_STEP,
  LAYERS,
  MAX_STEP,
  POINTS,
  drawFrame,
  frameStep,
  idleFrameInterval,
  layerHeight,
  smoothLevel,
} from '../../src/runtime/components/ribbon-wave.js';
import Ribbon from '../../src/runtime/components/Ribbon.vue';
import * as wave from '../../src/runtime/components/ribbon-wave.js';
import { stubFrames } from '../support/mock.js';

vi.mock('../../src/runtime/components/ribbon-wave.js', async (importOriginal) => {
  const original = await importOriginal();
  return { ...original, smoothLevel: vi.fn(original.smoothLevel) };
});

function settle(from, to, seconds, frameMs) {
  let s = from;
  let previous = null;
  for (let now = 1000; now <= 1000 + seconds * 1000 + 1e-9; now += frameMs) {
    s = smoothLevel(s, to, previous === null ? frameMs / 1000 : frameStep(now, previous));
    previous = now;
  }
  return s;
}

describe('smoothing', () => {
  it.each([
    ['rises to about 0.94 in 0.1 s', 0, 1, 0.939, 2],
    ['falls to about 0.5 in 0.1 s', 1, 0, 0.497, 2],
  ])('%s', (_, from, to, expected, digits) => {
    expect(smoothLevel(from, to, 0.1)).toBeCloseTo(expected, digits);
    // The same in display frames of 10 ms as in one step of 0.1 s.
    expect(settle(from, to, 0.09, 10)).toBeCloseTo(expected, digits);
  });

  it.each([
    ['rising', 0, 1, 0.37],
    ['falling', 1, 0, 0.89],
  ])('at 60 frames per second a %s level closes the expected share of the gap', (_, from, to, expected) => {
    expect(smoothLevel(from, to, 1 / 60)).toBeCloseTo(expected, 2);
  });

  it.each([
    ['the first frame', 5000, null, FIRST_STEP],
    ['a normal frame', 1016, 1000, 0.016],
    ['a stall, capped', 9000, 1000, 0.1],
  ])('steps %s', (_, now, previous, expected) => {
    expect(frameStep(now, previous)).toBeCloseTo(expected, 9);
  });
});

describe('wave heights', () => {
  const xs = Array.from({ length: POINTS }, (_, i) => i / (POINTS - 1));
  const peak = (layer, t, tone, s) => Math.max(...xs.map((x) => Math.abs(layerHeight(layer, x, t, tone, s))));

  it('a silent live wave stays small but moves', () => {
    const a = peak(LAYERS[0], 0.3, 'live', 0);
    expect(a).toBeGreaterThan(0.03);
    expect(a).toBeLessThanOrEqual(0.08 + 1e-9);
    expect(layerHeight(LAYERS[0], 0.4, 0.3, 'live', 0)).not.toBeCloseTo(layerHeight(LAYERS[0], 0.4, 0.5, 'live', 0), 3);
  });

  it('a loud live wave reaches the full amplitude, clamped', () => {
    expect(peak(LAYERS[0], 0.3, 'live', 1)).toBeGreaterThan(0.9);
    expect(peak(LAYERS[0], 0.3, 'live', 5)).toBeCloseTo(peak(LAYERS[0], 0.3, 'live', 1), 9);
    expect(peak(LAYERS[0], 0.3, 'live', -1)).toBeCloseTo(peak(LAYERS[0], 0.3, 'live', 0), 9);
  });

  it.each(['live', 'idle', 'busy', 'other'])('every layer touches the middle line at both edges (%s)', (tone) => {
    for (const layer of LAYERS) {
      expect(layerHeight(layer, 0, 1.3, tone, 1)).toBeCloseTo(0, 9);
      expect(layerHeight(layer, 1, 1.3, tone, 1)).toBeCloseTo(0, 9);
    }
  });

  it('busy ignores the level', () => {
    for (const t of [0, 0.4, 1.7]) {
      expect(layerHeight(LAYERS[1], 0.5, t, 'busy', 0)).toBe(layerHeight(LAYERS[1], 0.5, t, 'busy', 1));
    }
  });

  it('the busy bump travels across in 2 s and starts again', () => {
    const centreAt = (t) => {
      const heights = xs.map((x) => Math.exp(-((x - (((t * 0.75) % 1.5) - 0.25)) ** 2) / 0.05));
      return xs[heights.indexOf(Math.max(...heights))];
    };
    expect(centreAt(1 / 3)).toBeCloseTo(0, 1);
    expect(centreAt(1)).toBeCloseTo(0.5, 1);
    expect(centreAt(1 + 2)).toBeCloseTo(0.5, 1);
    // Far from the bump the wave is nearly flat.
    expect(Math.abs(layerHeight(LAYERS[0], 0.95, 1, 'busy', 0))).toBeLessThan(0.01);
  });

  it('idle breathes between 0.04 and 0.10', () => {
    let low = Infinity;
    let high = -Infinity;
    for (let t = 0; t < 10; t += 0.01) {
      const gain = Math.abs(layerHeight(LAYERS[0], 0.5, t, 'idle', 1) / Math.sin(2 * Math.PI * 1.25 * 0.5 + t * 3.1));
      if (Number.isFinite(gain) && Math.abs(Math.sin(2 * Math.PI * 1.25 * 0.5 + t * 3.1)) > 0.1) {
        low = Math.min(low, gain);
        high = Math.max(high, gain);
      }
    }
    expect(low).toBeGreaterThanOrEqual(0.04 - 1e-9);
    expect(high).toBeLessThanOrEqual(0.1 + 1e-9);
    expect(high - low).toBeGreaterThan(0.05);
  });

  it.each([
    ['the speech test', 44, 1],
    ['the speech test on a doubled display', 44, 2],
    ['the overlay pill', 26, 1],
    ['a tall ribbon', 400, 1],
  ])('between two idle frames of %s no point moves more than half a device pixel', (_, height, ratio) => {
    const interval = idleFrameInterval(height, ratio);
    expect(interval).toBeLessThanOrEqual(MAX_STEP * 1000);
    const reach = height / 2 - 1;
    let largest = 0;
    for (let t = 0; t < 8; t += 0.037) {
      for (const layer of LAYERS) {
        for (const x of xs) {
          const step = layerHeight(layer, x, t + interval / 1000, 'idle', 0) - layerHeight(layer, x, t, 'idle', 0);
          largest = Math.max(largest, Math.abs(step) * reach * ratio);
        }
      }
    }
    expect(largest).toBeLessThanOrEqual(0.5);
    // Not needlessly often: a point does move by a good part of that.
    if (interval < MAX_STEP * 1000) expect(largest).toBeGreaterThan(0.3);
  });

  it('draws the idle wave of the speech test about 15 times a second', () => {
    expect(1000 / idleFrameInterval(44, 1)).toBeCloseTo(15, 0);
  });
});

// Records what a 2D context is asked to do.
function recordingContext() {
  const calls = [];
  const state = {};
  const context = new Proxy(state, {
    get(target, name) {
      if (name in target) return target[name];
      if (name === 'createLinearGradient') {
        return (...args) => {
          const gradient = { args, stops: [], addColorStop: (offset, colour) => gradient.stops.push([offset, colour]) };
          calls.push(['createLinearGradient', gradient]);
          return gradient;
        };
      }
      return (...args) => calls.push([name, ...args, { alpha: target.globalAlpha }]);
    },
    set(target, name, value) {
      target[name] = value;
      calls.push([`set ${String(name)}`, value]);
      return true;
    },
  });
  return { context, calls, state };
}

describe('drawing a frame', () => {
  it.each([
    ['glow', 'lighter', [0.55, 0.42, 0.34]],
    ['soft', 'source-over', [0.5, 0.36, 0.28]],
  ])('%s paints three mirrored bands, one line and the bar', (blend, composite, alphas) => {
    const { context, calls, state } = recordingContext();
    drawFrame(context, { width: 80, height: 28, blend, tone: 'live', smoothed: 0.5, t: 1.2, gradient: 'G' });
    expect(calls[0]).toEqual(['clearRect', 0, 0, 80, 28, expect.anything()]);
    expect(state.globalCompositeOperation).toBe(composite);
    expect(state.fillStyle).toBe('G');
    const fills = calls.filter(([name]) => name === 'fill');
    expect(fills.map((call) => call.at(-1).alpha)).toEqual(alphas);
    const strokes = calls.filter(([name]) => name === 'stroke');
    expect(strokes.map((call) => call.at(-1).alpha)).toEqual([0.9]);
    expect(state.lineWidth).toBe(1.25);
    const bar = calls.find(([name]) => name === 'fillRect');
    expect(bar.slice(1, 5)).toEqual([0, 13.5, 80, 1]);
    expect(bar.at(-1).alpha).toBe(0.45);
    expect(state.globalAlpha).toBe(1);
    // A band runs out along the top and back along the bottom: 2 × 49 points.
    const firstBand = calls.slice(
      calls.findIndex(([n]) => n === 'beginPath'),
      calls.findIndex(([n]) => n === 'fill'),
    );
    expect(firstBand.filter(([n]) => n === 'moveTo' || n === 'lineTo')).toHaveLength(2 * POINTS);
    const ys = firstBand.filter(([n]) => n === 'lineTo').map((call) => call[2]);
    for (const y of ys) expect(y).toBeGreaterThanOrEqual(1 - 1e-9);
    for (const y of ys) expect(y).toBeLessThanOrEqual(27 + 1e-9);
  });
});

describe('Ribbon component', () => {
  let frames;
  let runFrame;
  let visibility;
  let focused;
  let contexts;

  beforeEach(() => {
    ({ frames, run: runFrame } = stubFrames());
    visibility = 'visible';
    focused = true;
    vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
    contexts = [];
    HTMLCanvasElement.prototype.getContext = function () {
      const recording = recordingContext();
      contexts.push(recording);
      return recording.context;
    };
  });

  afterEach(() => {
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    vi.useRealTimers();
    delete document.visibilityState;
  });

  it('sizes its pixel buffer by the device pixel ratio and rebuilds it only for a size change', async () => {
    vi.stubGlobal('devicePixelRatio', 2);
    const wrapper = mount(Ribbon, { props: { width: 80, height: 28 } });
    const canvas = wrapper.find('canvas');
    expect([canvas.element.width, canvas.element.height]).toEqual([160, 56]);
    expect(canvas.attributes('aria-hidden')).toBe('true');
    expect(canvas.element.style.width).toBe('80px');
    vi.stubGlobal('devicePixelRatio', 3);
    await wrapper.setProps({ level: 0.5 });
    expect(canvas.element.width).toBe(160);
    await wrapper.setProps({ width: 100.3 });
    expect([canvas.element.width, canvas.element.height]).toEqual([301, 84]);
    expect(frames.size).toBe(1);
    const gradients = contexts.flatMap(({ calls }) => calls.filter(([name]) => name === 'createLinearGradient'));
    expect(gradients.map(([, gradient]) => gradient.args)).toEqual([
      [0, 0, 80, 0],
      [0, 0, 100.3, 0],
    ]);
    expect(gradients[0][1].stops).toEqual([
      [0, '#22d8ff'],
      [0.45, '#3b6bff'],
      [0.8, '#8b5cf6'],
      [1, '#d56cf7'],
    ]);
    const scale = contexts.at(-1).calls.find(([name]) => name === 'setTransform');
    expect(scale.slice(1, 7)).toEqual([3, 0, 0, 3, 0, 0]);
    wrapper.unmount();
  });

  it('runs one frame at a time, stops while hidden and resumes with a first step', async () => {
    const wrapper = mount(Ribbon, { props: { level: 1 } });
    expect(frames.size).toBe(1);
    runFrame(1000);
    runFrame(1016);
    expect(frames.size).toBe(1);

    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(frames.size).toBe(0);

    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(frames.size).toBe(1);
    wave.smoothLevel.mockClear();
    runFrame(60_000);
    runFrame(60_016);
    const [[before, level, firstStep], [after, , secondStep]] = wave.smoothLevel.mock.calls;
    expect(level).toBe(1);
    expect(firstStep).toBe(FIRST_STEP);
    expect(secondStep).toBeCloseTo(0.016, 9);
    // The smoothed level survives the pause and keeps rising.
    expect(before).toBeGreaterThan(0.5);
    expect(after).toBeGreaterThan(before);

    wrapper.unmount();
    expect(frames.size).toBe(0);
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(frames.size).toBe(0);
  });

  it('draws the idle tone only as often as it moves, and a new tone at the next refresh', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const wrapper = mount(Ribbon, { props: { tone: 'idle', height: 44 } });
    runFrame(1000);
    expect(frames.size).toBe(0);
    const interval = idleFrameInterval(44, 1);
    vi.advanceTimersByTime(interval - 1);
    expect(frames.size).toBe(0);
    vi.advanceTimersByTime(1);
    expect(frames.size).toBe(1);
    runFrame(1000 + interval);

    // Waiting for the next idle frame: the live tone does not wait.
    wave.smoothLevel.mockClear();
    await wrapper.setProps({ tone: 'live', level: 1 });
    expect(frames.size).toBe(1);
    runFrame(1100 + interval);
    // The loop goes on from the last idle frame, not from a fresh start.
    expect(wave.smoothLevel.mock.calls[0][2]).toBeCloseTo(0.1, 9);
    expect(frames.size).toBe(1);

    // Hidden, neither a frame nor a timer is left.
    await wrapper.setProps({ tone: 'idle' });
    runFrame(1200 + interval);
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    vi.advanceTimersByTime(1000);
    expect(frames.size).toBe(0);
    wrapper.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('rests while the window lacks the focus when asked to, with one frame drawn', async () => {
    focused = false;
    const resting = mount(Ribbon, { props: { pauseUnfocused: true } });
    const moving = mount(Ribbon);
    const canvases = contexts.map(({ calls }) => calls);
    expect(frames.size).toBe(2);
    runFrame(1000);
    runFrame(1000);
    // Unfocused, the ribbon that rests drew its one frame and stopped; the other goes on.
    expect(canvases.map((calls) => calls.filter(([name]) => name === 'clearRect').length)).toEqual([1, 1]);
    expect(frames.size).toBe(1);

    focused = true;
    window.dispatchEvent(new Event('focus'));
    expect(frames.size).toBe(2);
    wave.smoothLevel.mockClear();
    runFrame(5000);
    runFrame(5000);
    // The one that rested starts afresh; the other went on running.
    expect(wave.smoothLevel.mock.calls.map((call) => call[2])).toEqual([MAX_STEP, FIRST_STEP]);

    focused = false;
    window.dispatchEvent(new Event('blur'));
    expect(frames.size).toBe(1);
    // A new tone shows on the resting ribbon too, then it rests again.
    await resting.setProps({ tone: 'busy' });
    expect(frames.size).toBe(2);
    resting.unmount();
    moving.unmount();
    expect(frames.size).toBe(0);
    window.dispatchEvent(new Event('focus'));
    expect(frames.size).toBe(0);
  });

  it('does not start on a hidden page', () => {
    visibility = 'hidden';
    const wrapper = mount(Ribbon);
    expect(frames.size).toBe(0);
    wrapper.unmount();
  });

  it('rejects blends other than glow and soft', () => {
    const check = Ribbon.props.blend.validator;
    expect(['glow', 'soft', 'hard'].map(check)).toEqual([true, true, false]);
  });
});
