// The pill's level looks: the halo, the rim and the mark eased toward the
// level in the page's own frame loop, which runs only while a value moves on
// a visible page.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { mount } from '@vue/test-utils';
import Overlay from '../../src/pages/overlay/Overlay.vue';
import { cubicBezier, ease, easeOut, linear } from '../../src/pages/overlay/easing.js';
import { createTranslator } from '../../src/runtime/strings.js';
import defaults from '../../src/strings/mn.json';
import { VIEWS } from '../fixtures.js';
import { installBridge, removeBridge, settle, stubFrames } from '../support/mock.js';

describe('easing curves', () => {
  // Expected values read off the curve sampled a million times.
  it.each([
    ['ease', ease, 0.15, 0.1855],
    ['ease', ease, 0.5, 0.8024],
    ['ease-out', easeOut, 0.25, 0.3781],
    ['ease-out', easeOut, 0.5, 0.6846],
    ['linear', linear, 0.3, 0.3],
  ])('%s at %s', (_, curve, progress, expected) => {
    expect(curve(progress)).toBeCloseTo(expected, 3);
  });

  it.each([
    ['before the start', -0.5, 0],
    ['at the start', 0, 0],
    ['at the end', 1, 1],
    ['after the end', 2, 1],
  ])('every curve holds its ends %s', (_, progress, expected) => {
    for (const curve of [ease, easeOut, linear, cubicBezier(0.9, 0, 0.1, 1)]) expect(curve(progress)).toBe(expected);
  });

  it('follows a steep curve where its slope is flat at the ends', () => {
    // Symmetric about the middle: the value at p and at 1 - p add up to 1.
    const steep = cubicBezier(0.9, 0, 0.1, 1);
    for (const progress of [0.02, 0.2, 0.45]) expect(steep(progress) + steep(1 - progress)).toBeCloseTo(1, 5);
    expect(steep(0.5)).toBeCloseTo(0.5, 5);
  });
});

describe('level looks', () => {
  let bridge;
  let frames;
  let runFrames;
  let now;
  let visibility;
  let reducedMotion;
  let wrapper;

  beforeEach(() => {
    bridge = installBridge({});
    ({ frames, run: runFrames } = stubFrames());
    now = 1000;
    visibility = 'visible';
    reducedMotion = false;
    vi.stubGlobal('matchMedia', () => ({ matches: reducedMotion }));
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
  });

  afterEach(() => {
    wrapper?.unmount();
    vi.unstubAllGlobals();
    vi.restoreAllMocks();
    delete document.visibilityState;
    removeBridge();
  });

  // The wave draws in frames of its own: left out, so every frame here is the looks'.
  async function listening() {
    wrapper = mount(Overlay, {
      attachTo: document.body, // for the computed style
      global: { plugins: [createTranslator(defaults)], stubs: { Ribbon: true } },
    });
    await settle();
    // What "starting" shows by the style sheet, which happy-dom does not load.
    wrapper.find('.halo').element.style.opacity = '0';
    wrapper.find('.rim').element.style.opacity = '0.4';
    bridge.emit('session://overlay', VIEWS.listening(''));
    await settle();
  }

  async function level(raw) {
    bridge.emit('session://level', raw);
    await settle();
  }

  function runFrame(at) {
    now = at;
    runFrames(at);
  }

  const looks = () => ({
    halo: wrapper.find('.halo').element.style.opacity,
    rim: wrapper.find('.rim').element.style.opacity,
    mark: wrapper.find('.icon-slot').element.style.transform,
  });

  it('eases each part from what it shows toward the level over its own time, then asks for no more frames', async () => {
    await listening();
    await level(0.16); // full scale
    runFrame(1060);
    // Halfway through the halo's 0.12 s linear; 0.15 into the rim's 0.4 s ease.
    expect(looks()).toEqual({
      halo: '0.400',
      rim: (0.4 + 0.6 * 0.1855).toFixed(3),
      mark: `scale(${(1 + 0.09 * 0.6846).toFixed(4)})`,
    });
    runFrame(1120);
    expect(looks()).toMatchObject({ halo: '0.800', mark: 'scale(1.0900)' });
    runFrame(1400);
    expect(looks()).toEqual({ halo: '0.800', rim: '1.000', mark: 'scale(1.0900)' });
    expect(frames.size).toBe(0);
  });

  it('a new level goes on from where the value is, as a CSS transition would', async () => {
    await listening();
    await level(0.16);
    runFrame(1060);
    await level(0); // halo from 0.4 back toward 0.18, over a full 0.12 s
    runFrame(1120);
    expect(looks().halo).toBe('0.290');
    runFrame(1180);
    expect(looks().halo).toBe('0.180');
  });

  it('leaving "listening" hands the parts back to the style sheet and ends the loop', async () => {
    await listening();
    await level(0.16);
    runFrame(1060);
    expect(frames.size).toBe(1);
    bridge.emit('session://overlay', VIEWS.finalizing);
    await settle();
    expect(looks()).toEqual({ halo: '', rim: '', mark: '' });
    expect(frames.size).toBe(0);
    await level(0.16);
    expect(frames.size).toBe(0);
  });

  it('asks for no frame while the page is hidden and goes on when it shows again', async () => {
    await listening();
    await level(0.16);
    visibility = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
    expect(frames.size).toBe(0);
    await level(0.043);
    expect(frames.size).toBe(0);
    visibility = 'visible';
    document.dispatchEvent(new Event('visibilitychange'));
    runFrame(2000);
    expect(looks()).toEqual({ halo: '0.490', rim: '0.850', mark: 'scale(1.0450)' });
    expect(frames.size).toBe(0);
  });

  it('with reduced motion a level shows at once', async () => {
    reducedMotion = true;
    await listening();
    await level(0.043); // half scale
    runFrame(1000);
    expect(looks()).toEqual({ halo: '0.490', rim: '0.850', mark: 'scale(1.0450)' });
    expect(frames.size).toBe(0);
  });

  it('stops when the page goes away', async () => {
    await listening();
    await level(0.16);
    wrapper.unmount();
    wrapper = null;
    expect(frames.size).toBe(0);
  });
});
