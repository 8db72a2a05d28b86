import { describe, expect, it, vi } from 'vitest';
import { defineComponent, h } from 'vue';
import { mount } from '@vue/test-utils';
import { normalizeLevel } from '../../src/runtime/level.js';
import { listenerScope } from '../../src/runtime/listener-scope.js';

describe('normalizeLevel', () => {
  it.each([
    [0.043, 0.5],
    [1.0, 1],
    [0.16, 1],
    [0.004, 0],
    [0.0, 0],
    [-0.5, 0],
    [0.0079, 0.158113883],
    [0.1, Math.sqrt(0.096 / 0.156)],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [null, 0],
    ['0.5', 0],
    [undefined, 0],
  ])('normalizeLevel(%s) ≈ %f', (raw, expected) => {
    expect(normalizeLevel(raw)).toBeCloseTo(expected, 6);
  });
});

describe('listenerScope', () => {
  function withScope() {
    let track;
    const Host = defineComponent({
      setup() {
        track = listenerScope();
        return () => h('div');
      },
    });
    const wrapper = mount(Host);
    return { wrapper, track };
  }

  it('stops every tracked subscription in order when the component goes', async () => {
    const { wrapper, track } = withScope();
    const order = [];
    await track(Promise.resolve(() => order.push('first')));
    await track(Promise.resolve(() => order.push('second')));
    expect(order).toEqual([]);
    wrapper.unmount();
    expect(order).toEqual(['first', 'second']);
  });

  it('stops at once a subscription completing after the component went', async () => {
    const { wrapper, track } = withScope();
    let complete;
    const stop = vi.fn();
    const tracked = track(new Promise((resolve) => (complete = resolve)));
    wrapper.unmount();
    expect(stop).not.toHaveBeenCalled();
    complete(stop);
    await tracked;
    expect(stop).toHaveBeenCalledOnce();
  });
});
